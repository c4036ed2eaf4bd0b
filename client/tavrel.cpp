// Lifecycle of the client: session, time-out, Close, destruction and failure records.
#include <cwchar>
#include <string>

#include "tavrel.h"

Tavrel::~Tavrel() {
    Close();
    delete pResponseBody;
    pResponseBody = nullptr;
    if (hSession != nullptr) {
        WinHttpCloseHandle(hSession);
        hSession = nullptr;
    }
}

bool Tavrel::Initialize(CompletionCallback callback) {
    pfnCompletion = callback;
    hSession = WinHttpOpen(L"Tavrel/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    return hSession != nullptr;
}

bool Tavrel::SetTimeout(DWORD milliseconds) {
    if (hSession == nullptr) {
        return false;
    }
    DWORD value = milliseconds;
    return WinHttpSetOption(hSession, WINHTTP_OPTION_CONNECT_TIMEOUT, &value, sizeof(value)) ==
           TRUE;
}

void Tavrel::Close() {
    SetApiName(L"Closed");
    if (hRequest != nullptr) {
        // Unregistering keeps later notifications away, but the platform does not promise that
        // one already running on another thread has returned when it does. The client stays
        // this thread's because of when Close runs: from SendRequest before the platform took a
        // call, or from the handler of the notification that ended the one outstanding call, so
        // no call is left to notify (a caller that closes or destroys the client during its
        // exchange breaks this: see the class comment).
        WinHttpSetStatusCallback(hRequest, nullptr, 0, 0);
        WinHttpCloseHandle(hRequest);
        hRequest = nullptr;
    }
    if (hConnect != nullptr) {
        WinHttpCloseHandle(hConnect);
        hConnect = nullptr;
    }
    delete[] lpBuffer;
    lpBuffer = nullptr;
    // A chunk still pending belongs to a read that has not ended: the client was closed or
    // destroyed during its exchange. Closing the request cancels the read, but nothing tells
    // when the platform has stopped writing into the chunk (the unregistered callback hears of
    // no HANDLE_CLOSING), so the chunk is left to the platform, unfreed: a bounded leak on a
    // path that the driver never takes, where freeing it could let a late write land in freed
    // memory.
    lpPendingChunk = nullptr;
    if (pfnCompletion != nullptr) {
        CompletionCallback callback = pfnCompletion;
        pfnCompletion = nullptr;
        // The callback may let the owner destroy the client: nothing follows it.
        callback(this);
    }
}

void Tavrel::GetResponseBody(std::string &out) const {
    if (pResponseBody != nullptr) {
        out = *pResponseBody;
    } else {
        out.clear();
    }
}

void Tavrel::SetApiName(LPCWSTR name) {
    swprintf(szApiName, kTextChars, L"%ls", name);
}

void Tavrel::RecordError(LPCWSTR message) {
    errorInfo.SetError(1, message);
}

void Tavrel::RecordCallError(DWORD dwError) {
    WCHAR szError[kTextChars];
    swprintf(szError, kTextChars, L"%ls: Error %d encountered.", szApiName,
             static_cast<int>(dwError));
    RecordError(szError);
}

void Tavrel::RecordOutOfMemory() {
    RecordCallError(ERROR_NOT_ENOUGH_MEMORY);
}

void Tavrel::FreePendingChunk() {
    delete[] lpPendingChunk;
    lpPendingChunk = nullptr;
}
