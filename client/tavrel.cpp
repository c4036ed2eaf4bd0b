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
        // Once unregistered, no notification reaches StatusCallback, so nothing but this thread
        // touches the client from here on.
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
    // Only now that the request is closed has the platform given up a pending read's chunk.
    delete[] lpPendingChunk;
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

void Tavrel::RecordOutOfMemory() {
    WCHAR szError[kTextChars];
    swprintf(szError, kTextChars, L"%ls: Error %d encountered.", szApiName,
             static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
    RecordError(szError);
}
