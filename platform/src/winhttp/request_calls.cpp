// WinHttpOpenRequest and the calls on a request handle.
#include <cwchar>

#include "winhttp/api_guard.h"
#include "winhttp/engine.h"
#include "winhttp/handle_table.h"
#include "winhttp/request.h"
#include "winhttp/request_url.h"
#include "winhttp/session.h"
#include "winhttp/text_conversion.h"

using namespace tavrel::winhttp;

namespace {

// Runs `call` on the request behind `handle`; BOOL result with the last error set on failure.
template <typename Call>
BOOL onRequest(HINTERNET handle, Call &&call) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        DWORD error = 0;
        // The shared pointer keeps the request alive for the whole call, even when a callback
        // delivered inside it closes this very handle.
        std::shared_ptr<Request> request = findHandle<Request>(handle, error);
        if (request) {
            error = call(*request);
        }
        // TRUE means the call was accepted; for the asynchronous calls the outcome arrives later
        // as a notification.
        return error == 0 ? TRUE : failWith<BOOL>(error, FALSE);
    });
}

// Reads up to the null entry that ends the array: {L"text/html", L"text/plain", nullptr} gives
// "text/html, text/plain". A null or empty array gives an empty string, which RequestSettings
// takes as no Accept header.
std::string joinAcceptTypes(LPCWSTR *types) {
    std::string joined;
    for (; types != nullptr && *types != nullptr; ++types) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += toUtf8(*types);
    }
    return joined;
}

}  // namespace

extern "C" {

// Only prepares the request: agent and timeouts are taken from the session now, and nothing is
// sent before WinHttpSendRequest.
HINTERNET WINAPI WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName,
                                    LPCWSTR, LPCWSTR pwszReferrer, LPCWSTR *ppwszAcceptTypes,
                                    DWORD dwFlags) {
    return guarded<HINTERNET>(nullptr, [&]() -> HINTERNET {
        DWORD error = 0;
        std::shared_ptr<Connection> connection = findHandle<Connection>(hConnect, error);
        if (!connection) {
            return failWith<HINTERNET>(error, nullptr);
        }
        // GET only (null means GET); the request is always HTTP/1.1.
        if (pwszVerb != nullptr && std::wcscmp(pwszVerb, L"GET") != 0) {
            // The comparison is case-sensitive, so L"get" and an empty verb are refused as well.
            return failWith<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
        }
        const bool secure = (dwFlags & WINHTTP_FLAG_SECURE) != 0;
        RequestSettings settings;
        settings.url = requestUrl(secure, connection->host(), connection->port(), pwszObjectName);
        settings.agent = connection->session().agent();
        settings.referrer = toUtf8(pwszReferrer);
        settings.accept = joinAcceptTypes(ppwszAcceptTypes);
        settings.timeouts = connection->session().timeouts();
        auto request = std::make_shared<Request>(std::move(settings), Engine::commands());
        HINTERNET handle = internetHandles().add(request);
        // The table makes the handle, so it can be set only after add(). Delivery passes it to the
        // callback, so it must be in place before the caller can send.
        request->setHandle(handle);
        return handle;
    });
}

// Looks up a request, and WinHttpOpenRequest copies no callback, so each request needs its own
// registration. Replacing the callback with null may wait for a notification running on another
// thread.
WINHTTP_STATUS_CALLBACK WINAPI WinHttpSetStatusCallback(HINTERNET hInternet,
                                                        WINHTTP_STATUS_CALLBACK callback,
                                                        DWORD dwNotificationFlags, DWORD_PTR) {
    return guarded<WINHTTP_STATUS_CALLBACK>(
        WINHTTP_INVALID_STATUS_CALLBACK, [&]() -> WINHTTP_STATUS_CALLBACK {
            DWORD error = 0;
            std::shared_ptr<Request> request = findHandle<Request>(hInternet, error);
            if (!request) {
                // Failure has its own value because null is a valid result: no callback was
                // registered before.
                return failWith(error, WINHTTP_INVALID_STATUS_CALLBACK);
            }
            if (callback == WINHTTP_INVALID_STATUS_CALLBACK) {
                return failWith(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
                                WINHTTP_INVALID_STATUS_CALLBACK);
            }
            WINHTTP_STATUS_CALLBACK previous = request->setCallback(callback, dwNotificationFlags);
            SetLastError(ERROR_SUCCESS);
            return previous;
        });
}

// dwContext is stored with the accepted send and accompanies the request's notifications from then
// on.
BOOL WINAPI WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                               LPVOID lpOptional, DWORD dwOptionalLength, DWORD dwTotalLength,
                               DWORD_PTR dwContext) {
    return onRequest(hRequest, [&](Request &request) -> DWORD {
        // GET carries no body.
        if ((lpOptional != nullptr && dwOptionalLength != 0) || dwTotalLength != 0) {
            // A nonzero total is refused even without data, while a non-null lpOptional of length
            // 0 passes.
            return ERROR_INVALID_PARAMETER;
        }
        std::string headers;
        if (lpszHeaders != nullptr) {
            // The all-ones length means the text is null-terminated; any other value is its length
            // in characters. A null pointer leaves the headers empty whatever the length says.
            headers = dwHeadersLength == 0xFFFFFFFF ? toUtf8(lpszHeaders)
                                                    : toUtf8(lpszHeaders, dwHeadersLength);
        }
        return request.send(dwContext, std::move(headers));
    });
}

BOOL WINAPI WinHttpReceiveResponse(HINTERNET hRequest, LPVOID lpReserved) {
    return onRequest(hRequest, [&](Request &request) -> DWORD {
        // The reserved pointer is checked first, so a refused call leaves the request's state
        // untouched. The request itself refuses until SENDREQUEST_COMPLETE has been handed to the
        // callback.
        return lpReserved != nullptr ? ERROR_INVALID_PARAMETER : request.receiveResponse();
    });
}

// Only WINHTTP_QUERY_RAW_HEADERS_CRLF is known; any other level finds nothing (12150).
BOOL WINAPI WinHttpQueryHeaders(HINTERNET hRequest, DWORD dwInfoLevel, LPCWSTR, LPVOID lpBuffer,
                                LPDWORD lpdwBufferLength, LPDWORD) {
    return onRequest(hRequest, [&](Request &request) -> DWORD {
        if (lpdwBufferLength == nullptr) {
            // queryRawHeaders reads and writes through this pointer without checking it.
            return ERROR_INVALID_PARAMETER;
        }
        if (dwInfoLevel != WINHTTP_QUERY_RAW_HEADERS_CRLF) {
            return ERROR_WINHTTP_HEADER_NOT_FOUND;
        }
        // Answers at once, with no notification. For a head of 100 characters a null or short
        // buffer fails and reports 101 * sizeof(WCHAR) bytes, terminator included; success reports
        // 100 * sizeof(WCHAR).
        return request.queryRawHeaders(lpBuffer, lpdwBufferLength);
    });
}

// Asynchronous: the count arrives with DATA_AVAILABLE; the optional out-parameter is not used.
BOOL WINAPI WinHttpQueryDataAvailable(HINTERNET hRequest, LPDWORD) {
    // When enough bytes already wait, the callback may run on this thread before TRUE is returned.
    return onRequest(hRequest, [&](Request &request) { return request.queryDataAvailable(); });
}

// Asynchronous: the count arrives with READ_COMPLETE; the optional out-parameter is not used.
BOOL WINAPI WinHttpReadData(HINTERNET hRequest, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                            LPDWORD) {
    return onRequest(hRequest, [&](Request &request) {
        // The buffer must stay valid until the read completes, fails or the request is closed. A
        // read does not wait to fill it: any waiting bytes complete it, and a count of 0 marks the
        // body's end.
        return request.readData(lpBuffer, dwNumberOfBytesToRead);
    });
}

}  // extern "C"
