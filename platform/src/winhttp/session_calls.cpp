// WinHttpOpen, WinHttpSetOption, WinHttpConnect, WinHttpCloseHandle.
#include <cwchar>

#include "winhttp/api_guard.h"
#include "winhttp/handle_table.h"
#include "winhttp/request.h"
#include "winhttp/session.h"
#include "winhttp/text_conversion.h"

using namespace tavrel::winhttp;

namespace {

// The host goes into the request's URL as its authority: a character that would end it or
// split it (path, query, fragment, user information) or that no host name holds would make the
// request go elsewhere than asked.
bool isUsableHost(const std::string &host) {
    // Works on UTF-8 bytes: those from 0x80 up pass, so non-ASCII names are accepted, and a colon
    // passes because IPv6 literals need it. An empty host would pass too; WinHttpConnect refuses
    // that beforehand.
    for (unsigned char c : host) {
        if (c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

HINTERNET WINAPI WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR, LPCWSTR,
                             DWORD dwFlags) {
    return guarded<HINTERNET>(nullptr, [&]() -> HINTERNET {
        // Asynchronous sessions with the default (environment) proxy settings only.
        if (dwAccessType != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY ||
            (dwFlags & WINHTTP_FLAG_ASYNC) == 0) {
            return failWith<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
        }
        // A null agent converts to an empty string, which Session takes as no User-Agent header.
        return internetHandles().add(std::make_shared<Session>(toUtf8(pszAgentW)));
    });
}

BOOL WINAPI WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                             DWORD dwBufferLength) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        DWORD error = 0;
        std::shared_ptr<HandleObject> object = findObject(hInternet, error);
        if (!object) {
            return failWith<BOOL>(error, FALSE);
        }
        // The kind decides which static_cast is valid, so a new handle kind needs a case of its
        // own here. Session and Request each apply the option to their own settings; a request
        // opened earlier keeps the values it copied from its session.
        switch (object->kind()) {
            case HandleKind::Session:
                error =
                    static_cast<Session &>(*object).setOption(dwOption, lpBuffer, dwBufferLength);
                break;
            case HandleKind::Request:
                error =
                    static_cast<Request &>(*object).setOption(dwOption, lpBuffer, dwBufferLength);
                break;
            case HandleKind::Connection:
                // A connection holds only its host and port, so there is no option to set on it.
                error = ERROR_WINHTTP_INCORRECT_HANDLE_TYPE;
                break;
        }
        return error == 0 ? TRUE : failWith<BOOL>(error, FALSE);
    });
}

HINTERNET WINAPI WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName,
                                INTERNET_PORT nServerPort, DWORD) {
    return guarded<HINTERNET>(nullptr, [&]() -> HINTERNET {
        DWORD error = 0;
        // Unlike findObject, this asks for one type of handle; on failure the reason comes back in
        // error.
        std::shared_ptr<Session> session = findHandle<Session>(hSession, error);
        if (!session) {
            return failWith<HINTERNET>(error, nullptr);
        }
        if (pswzServerName == nullptr || *pswzServerName == L'\0') {
            return failWith<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
        }
        std::string host = toUtf8(pswzServerName);
        // The check runs on the converted text, the same bytes that later go into the URL, and
        // before the brackets are taken off.
        if (!isUsableHost(host)) {
            return failWith<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
        }
        // For example, [::1] is stored as ::1, the bare form that Connection promises; requestUrl
        // adds the brackets again.
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);  // an IPv6 literal as a URL writes it
        }
        // The connection takes shared ownership of the session, so closing the session's handle
        // does not destroy the settings that its connections still read.
        return internetHandles().add(
            std::make_shared<Connection>(std::move(session), std::move(host), nServerPort));
    });
}

BOOL WINAPI WinHttpCloseHandle(HINTERNET hInternet) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        // Removal comes first, so a second close of the same handle finds nothing and gets
        // ERROR_INVALID_HANDLE. The shared pointer returned keeps the object alive through the
        // close() below.
        std::shared_ptr<HandleObject> object = internetHandles().remove(hInternet);
        if (!object) {
            return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
        }
        // Only a request has more to do at this point; a session or connection just loses the
        // table's reference.
        if (object->kind() == HandleKind::Request) {
            static_cast<Request &>(*object).close();
        }
        return TRUE;
    });
}

}  // extern "C"
