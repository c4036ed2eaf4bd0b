// The WinHTTP calls of the scripted fake. Synchronous calls answer from the script's fields;
// the asynchronous ones take the script's answers in order and deliver their notifications.
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <string>

#include "fake_platform/fake_platform.h"
#include "fake_platform/fake_state.h"
#include "tavrel/platform.h"

using tavrel::fake::Call;
using tavrel::fake::CallRecord;
using tavrel::fake::FakeState;
using tavrel::fake::HandleKind;
using tavrel::fake::QueuedNotice;
using tavrel::fake::State;
using tavrel::fake::Violation;

namespace {

// Journals a null argument as visible text, which keeps it distinct from an empty string.
std::wstring Text(LPCWSTR text) {
    return text != nullptr ? std::wstring(text) : L"<null>";
}

// Hands out plain numbers, 0x1000, then 0x1010, then 0x1020, that serve only as keys of the live
// map and must not be dereferenced. The caller holds the mutex.
HINTERNET NewHandle(FakeState &s, HandleKind kind) {
    HINTERNET handle = reinterpret_cast<HINTERNET>(s.nextHandle);
    s.nextHandle += 0x10;
    s.live[handle] = kind;
    return handle;
}

// The kind has to match too, so an open session handle passed where a request is expected is
// refused like a closed one.
bool IsLive(FakeState &s, HINTERNET handle, HandleKind kind) {
    auto found = s.live.find(handle);
    return found != s.live.end() && found->second == kind;
}

// Answers one asynchronous call from the script. `record` is journalled whatever happens.
BOOL AnswerAsync(const CallRecord &record, char *readBuffer, DWORD readCount) {
    FakeState &s = State();
    std::deque<QueuedNotice> items;
    tavrel::fake::Delivery how;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.journal.calls.push_back(record);
        const char *name = tavrel::fake::CallName(record.call);
        if (!IsLive(s, record.handle, HandleKind::Request)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Cleared by DeliverOne at a call's last notice or by closing the request. A call made
        // from a callback before that last notice therefore ends up here.
        if (s.outstanding) {
            Violation(s, std::string(name) + " while another call is outstanding");
            SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
            return FALSE;
        }
        if (s.nextAnswer >= s.script.answers.size()) {
            Violation(s, std::string("unscripted ") + name);
            SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
            return FALSE;
        }
        // The answer is used up even if it turns out to be for another call, so the next call is
        // compared with the one after it.
        const tavrel::fake::Answer &answer = s.script.answers[s.nextAnswer++];
        if (answer.call != record.call) {
            Violation(s, std::string("expected ") + tavrel::fake::CallName(answer.call) + ", got " +
                             name);
            SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
            return FALSE;
        }
        // A refused call fails at once with the scripted error. It sends no notices and leaves
        // nothing outstanding, so another call may follow directly.
        if (!answer.accept) {
            SetLastError(answer.error);
            return FALSE;
        }
        // Kept for the later notices of the request, since the other asynchronous calls carry no
        // context of their own.
        if (record.call == Call::SendRequest) {
            s.context = record.context;
        }
        if (record.call == Call::ReadData) {
            // DeliverOne fills this buffer when the read completes, so the caller has to keep it
            // alive until then or until the request is closed.
            s.readBuffer = readBuffer;
            s.readCount = readCount;
        }
        // Must be set before delivery, because a nested last notice clears it again before this
        // function returns. An answer without notices has no last one, so its call stays pending
        // until the request is closed.
        s.outstanding = true;
        for (size_t i = 0; i < answer.notices.size(); ++i) {
            // With three notices only i == 2 is marked as last. The notices are copied, so queued
            // ones do not depend on the script staying installed.
            items.push_back(
                QueuedNotice{answer.notices[i], record.handle, i + 1 == answer.notices.size()});
        }
        how = s.script.delivery;
    }
    // Runs after the lock is released because Deliver takes the same mutex and may run the
    // callback. With nested delivery, the callbacks have finished by the time TRUE is returned.
    tavrel::fake::Deliver(std::move(items), how);
    return TRUE;
}

}  // namespace

extern "C" {

HINTERNET WINAPI WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW,
                             LPCWSTR pszProxyBypassW, DWORD dwFlags) {
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CallRecord record;
    record.call = Call::Open;
    record.text = Text(pszAgentW);
    record.flags = dwFlags;
    record.value = dwAccessType;
    record.defaultsPassed = pszProxyW == nullptr && pszProxyBypassW == nullptr;
    // A failed open is journalled with a null handle. A successful one is journalled further down,
    // after NewHandle, so that its record can carry the handle returned.
    if (s.script.openError != 0) {
        s.journal.calls.push_back(record);
        SetLastError(s.script.openError);
        return nullptr;
    }
    HINTERNET session = NewHandle(s, HandleKind::Session);
    record.handle = session;
    s.journal.session = session;
    s.journal.calls.push_back(record);
    return session;
}

BOOL WINAPI WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                             DWORD dwBufferLength) {
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CallRecord record;
    record.call = Call::SetOption;
    record.handle = hInternet;
    record.value = dwOption;
    record.length = dwBufferLength;
    // Only a buffer of exactly DWORD size is read; for any other size optionValue stays 0 and the
    // recorded length tells why.
    if (lpBuffer != nullptr && dwBufferLength == sizeof(DWORD)) {
        memcpy(&record.optionValue, lpBuffer, sizeof(DWORD));
    }
    s.journal.calls.push_back(record);
    if (!IsLive(s, hInternet, HandleKind::Session)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Error and result are scripted separately, so the last error can be set whatever the call
    // returns.
    if (s.script.setOptionError != 0) {
        SetLastError(s.script.setOptionError);
    }
    return s.script.setOptionResult;
}

BOOL WINAPI WinHttpCrackUrl(LPCWSTR pwszUrl, DWORD dwUrlLength, DWORD dwFlags,
                            LPURL_COMPONENTS lpUrlComponents) {
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CallRecord record;
    record.call = Call::CrackUrl;
    record.text = Text(pwszUrl);
    record.defaultsPassed = dwUrlLength == 0 && dwFlags == 0;
    s.journal.calls.push_back(record);
    if (s.script.crackError != 0) {
        SetLastError(s.script.crackError);
        return FALSE;
    }
    // As in WinHTTP, the caller must fill in dwStructSize before the call.
    if (pwszUrl == nullptr || lpUrlComponents == nullptr ||
        lpUrlComponents->dwStructSize != sizeof(URL_COMPONENTS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // scheme "://" host [":" port] [rest]
    const wchar_t *separator = wcsstr(pwszUrl, L"://");
    if (separator == nullptr) {
        SetLastError(ERROR_WINHTTP_INVALID_URL);
        return FALSE;
    }
    std::wstring scheme(pwszUrl, separator);
    for (wchar_t &c : scheme) {
        c = static_cast<wchar_t>(towlower(c));
    }
    URL_COMPONENTS &uc = *lpUrlComponents;
    if (scheme == L"http") {
        uc.nScheme = INTERNET_SCHEME_HTTP;
        // The scheme's default port, replaced below when the URL names one.
        uc.nPort = INTERNET_DEFAULT_HTTP_PORT;
    } else if (scheme == L"https") {
        uc.nScheme = INTERNET_SCHEME_HTTPS;
        uc.nPort = INTERNET_DEFAULT_HTTPS_PORT;
    } else {
        SetLastError(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
        return FALSE;
    }
    const wchar_t *host = separator + 3;
    const wchar_t *rest = host + wcscspn(host, L"/?#");
    const wchar_t *colon = host;
    // The search stops at rest, so a colon inside the path or query is not taken for a port.
    while (colon < rest && *colon != L':') {
        ++colon;
    }
    if (colon == host) {
        SetLastError(ERROR_WINHTTP_INVALID_URL);
        return FALSE;
    }
    if (colon < rest) {
        // wcstoul stops at the first character that is not a digit, so the path after the port
        // needs no cutting off: ":8080/a" gives 8080.
        uc.nPort = static_cast<INTERNET_PORT>(wcstoul(colon + 1, nullptr, 10));
    }
    size_t hostLength = static_cast<size_t>(colon - host);
    // A null pointer with a non-zero length asks for a pointer into the caller's URL. Such a
    // component is not null-terminated, so only its length marks the end, and it lives no longer
    // than the URL.
    if (uc.dwSchemeLength != 0 && uc.lpszScheme == nullptr) {
        uc.lpszScheme = const_cast<LPWSTR>(pwszUrl);
        uc.dwSchemeLength = static_cast<DWORD>(scheme.size());
    }
    if (uc.lpszHostName != nullptr) {
        // A caller's own buffer also needs room for the terminator: "example" takes a length of at
        // least 8, and 7 is reported back.
        if (hostLength + 1 > uc.dwHostNameLength) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        wmemcpy(uc.lpszHostName, host, hostLength);
        uc.lpszHostName[hostLength] = L'\0';
        uc.dwHostNameLength = static_cast<DWORD>(hostLength);
    } else if (uc.dwHostNameLength != 0) {
        uc.lpszHostName = const_cast<LPWSTR>(host);
        uc.dwHostNameLength = static_cast<DWORD>(hostLength);
    }
    // The path component includes the query and fragment, so "/a?b" has length 4. A URL that ends
    // after its host gives length 0 and a pointer to the terminator.
    if (uc.dwUrlPathLength != 0 && uc.lpszUrlPath == nullptr) {
        uc.lpszUrlPath = const_cast<LPWSTR>(rest);
        uc.dwUrlPathLength = static_cast<DWORD>(wcslen(rest));
    }
    return TRUE;
}

HINTERNET WINAPI WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName,
                                INTERNET_PORT nServerPort, DWORD dwReserved) {
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CallRecord record;
    record.call = Call::Connect;
    record.handle = hSession;
    record.text = Text(pswzServerName);
    record.value = nServerPort;
    record.defaultsPassed = dwReserved == 0;
    // Journalled before the checks, so a rejected connect shows up in the calls as well.
    s.journal.calls.push_back(record);
    if (!IsLive(s, hSession, HandleKind::Session)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (s.script.connectError != 0) {
        SetLastError(s.script.connectError);
        return nullptr;
    }
    s.journal.connect = NewHandle(s, HandleKind::Connect);
    return s.journal.connect;
}

HINTERNET WINAPI WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName,
                                    LPCWSTR pwszVersion, LPCWSTR pwszReferrer,
                                    LPCWSTR *ppwszAcceptTypes, DWORD dwFlags) {
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CallRecord record;
    record.call = Call::OpenRequest;
    record.handle = hConnect;
    record.verb = Text(pwszVerb);
    record.text = Text(pwszObjectName);
    record.flags = dwFlags;
    record.defaultsPassed =
        pwszVersion == nullptr && pwszReferrer == nullptr && ppwszAcceptTypes == nullptr;
    s.journal.calls.push_back(record);
    if (!IsLive(s, hConnect, HandleKind::Connect)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (s.script.openRequestError != 0) {
        SetLastError(s.script.openRequestError);
        return nullptr;
    }
    // The journal keeps only the latest request handle; earlier ones can still be found in the
    // call records.
    s.journal.request = NewHandle(s, HandleKind::Request);
    return s.journal.request;
}

WINHTTP_STATUS_CALLBACK WINAPI
WinHttpSetStatusCallback(HINTERNET hInternet, WINHTTP_STATUS_CALLBACK lpfnInternetCallback,
                         DWORD dwNotificationFlags, DWORD_PTR dwReserved) {
    FakeState &s = State();
    // A unique_lock because the wait below has to release the mutex, without which a running
    // notification could not finish.
    std::unique_lock<std::mutex> lock(s.mutex);
    CallRecord record;
    record.call = Call::SetStatusCallback;
    record.handle = hInternet;
    record.callback = lpfnInternetCallback;
    record.flags = dwNotificationFlags;
    record.defaultsPassed = dwReserved == 0;
    s.journal.calls.push_back(record);
    if (!IsLive(s, hInternet, HandleKind::Request)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WINHTTP_INVALID_STATUS_CALLBACK;
    }
    WINHTTP_STATUS_CALLBACK previous = s.callback;
    // Replaced before the wait, so that no new delivery can start with the old callback while this
    // thread waits for running ones.
    s.callback = lpfnInternetCallback;
    s.mask = dwNotificationFlags;
    if (lpfnInternetCallback == nullptr) {
        // Once unregistered, no notification may still be running on another thread.
        bool done = s.changed.wait_for(lock, tavrel::fake::kWaitBound, [&] {
            // A callback that unregisters itself is still counted in delivering; without the
            // thread check it would wait for its own return until the bound.
            return s.delivering == 0 || s.deliveringThread == std::this_thread::get_id();
        });
        if (!done) {
            Violation(s, "a notification still ran after its callback was unregistered");
        }
        return previous;
    }
    // Registering reports what the script says, not the callback that was really stored before;
    // only unregistering returns that one.
    SetLastError(s.script.callbackError);
    return s.script.previousCallback;
}

BOOL WINAPI WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                               LPVOID lpOptional, DWORD dwOptionalLength, DWORD dwTotalLength,
                               DWORD_PTR dwContext) {
    CallRecord record;
    record.call = Call::SendRequest;
    record.handle = hRequest;
    // Takes effect only if AnswerAsync accepts the call; a refused send leaves the earlier context
    // in place.
    record.context = dwContext;
    record.defaultsPassed = lpszHeaders == nullptr && dwHeadersLength == 0 &&
                            lpOptional == nullptr && dwOptionalLength == 0 && dwTotalLength == 0;
    return AnswerAsync(record, nullptr, 0);
}

BOOL WINAPI WinHttpReceiveResponse(HINTERNET hRequest, LPVOID lpReserved) {
    CallRecord record;
    record.call = Call::ReceiveResponse;
    record.handle = hRequest;
    record.defaultsPassed = lpReserved == nullptr;
    return AnswerAsync(record, nullptr, 0);
}

BOOL WINAPI WinHttpQueryHeaders(HINTERNET hRequest, DWORD dwInfoLevel, LPCWSTR pwszName,
                                LPVOID lpBuffer, LPDWORD lpdwBufferLength, LPDWORD lpdwIndex) {
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CallRecord record;
    record.call = Call::QueryHeaders;
    record.handle = hRequest;
    record.value = dwInfoLevel;
    record.buffer = lpBuffer;
    record.defaultsPassed = pwszName == nullptr && lpdwIndex == nullptr;
    s.journal.calls.push_back(record);
    if (!IsLive(s, hRequest, HandleKind::Request)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Set when DeliverOne handles a HEADERS_AVAILABLE notice, even one the mask then filters out.
    // Until then a query fails, whatever its buffer.
    if (!s.headersAvailable) {
        SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    if (dwInfoLevel != WINHTTP_QUERY_RAW_HEADERS_CRLF || lpdwBufferLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::wstring &text = s.script.headers;
    // Counts bytes with the terminator. With a 2-byte WCHAR, "AB" needs (2 + 1) * 2 = 6 bytes, and
    // a successful query reports 4.
    const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    // The sizing call: a null or short buffer gets the needed size and ERROR_INSUFFICIENT_BUFFER,
    // and the caller is expected to ask again. A scripted probe error leaves the caller's length
    // as it was.
    if (lpBuffer == nullptr || *lpdwBufferLength < needed) {
        if (s.script.headersProbeError != 0) {
            SetLastError(s.script.headersProbeError);
            return FALSE;
        }
        *lpdwBufferLength = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Reached only with a large enough buffer, so a script can let the sizing call work and fail
    // the real one.
    if (s.script.headersQueryError != 0) {
        SetLastError(s.script.headersQueryError);
        return FALSE;
    }
    memcpy(lpBuffer, text.c_str(), needed);
    *lpdwBufferLength = needed - sizeof(WCHAR);
    return TRUE;
}

BOOL WINAPI WinHttpQueryDataAvailable(HINTERNET hRequest, LPDWORD lpdwNumberOfBytesAvailable) {
    CallRecord record;
    record.call = Call::QueryDataAvailable;
    record.handle = hRequest;
    // In asynchronous use the byte count arrives with the DATA_AVAILABLE notice, so the out
    // pointer is expected to be null.
    record.defaultsPassed = lpdwNumberOfBytesAvailable == nullptr;
    return AnswerAsync(record, nullptr, 0);
}

BOOL WINAPI WinHttpReadData(HINTERNET hRequest, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                            LPDWORD lpdwNumberOfBytesRead) {
    CallRecord record;
    record.call = Call::ReadData;
    record.handle = hRequest;
    record.buffer = lpBuffer;
    record.value = dwNumberOfBytesToRead;
    record.defaultsPassed = lpdwNumberOfBytesRead == nullptr;
    // Hands the buffer over to the fake, which writes into it later, possibly on the engine
    // thread.
    return AnswerAsync(record, static_cast<char *>(lpBuffer), dwNumberOfBytesToRead);
}

BOOL WINAPI WinHttpCloseHandle(HINTERNET hInternet) {
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CallRecord record;
    record.call = Call::CloseHandle;
    record.handle = hInternet;
    s.journal.calls.push_back(record);
    auto found = s.live.find(hInternet);
    // Covers a second close of the same handle too, since the first one removed it from the live
    // map.
    if (found == s.live.end()) {
        Violation(s, "close of a handle that is not open");
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (found->second == HandleKind::Request) {
        if (s.readBuffer != nullptr) {
            // A pending read's buffer belongs to the platform at least until this close; touch
            // it so that a caller that freed it early shows up under AddressSanitizer. The
            // platform may still write into it once the close has returned, so the fake keeps
            // it for WriteIntoAbandonedReads.
            volatile char first = s.readBuffer[0];
            (void)first;
            s.journal.pendingReadAtClose = true;
            s.abandonedReads.push_back(tavrel::fake::AbandonedRead{s.readBuffer, s.readCount});
            s.readBuffer = nullptr;
        }
        // Ends the pending call without a notice. Notices still queued for it find the handle gone
        // from the live map and are dropped. Unlike unregistering the callback, closing does not
        // wait for one that is already running.
        s.outstanding = false;
        s.callback = nullptr;
    }
    // Erased only after its kind was read, as erasing invalidates the iterator. Just this handle
    // goes: closing a session or connection leaves the handles opened from it live.
    s.live.erase(found);
    s.journal.closed.push_back(hInternet);
    return TRUE;
}

}  // extern "C"
