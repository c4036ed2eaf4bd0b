// Wide-text views of the response: the raw headers and the body converted from the ANSI code
// page.
#include <climits>
#include <cwchar>
#include <new>
#include <string>

#include "tavrel.h"

bool Tavrel::QueryHeaders() {
    DWORD dwSize = 0;
    LPWSTR lpHeaders = nullptr;
    bool bResult = false;
    WCHAR szError[kTextChars];

    SetApiName(L"WinHttpQueryHeaders");
    if (!WinHttpQueryHeaders(hRequest, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             nullptr, &dwSize, WINHTTP_NO_HEADER_INDEX)) {
        DWORD dwError = GetLastError();
        if (dwError != ERROR_INSUFFICIENT_BUFFER) {
            swprintf(szError, kTextChars, L"%ls: Error %d encountered.", szApiName,
                     static_cast<int>(dwError));
            RecordError(szError);
            return false;
        }
    }
    // dwSize counts bytes, so this holds the text twice over. Zero-filled, so the text found in
    // it is bounded by the array whatever the platform writes.
    const DWORD cchHeaders = dwSize;
    lpHeaders = new (std::nothrow) WCHAR[cchHeaders]();
    if (lpHeaders == nullptr) {
        RecordOutOfMemory();
        return false;
    }
    if (WinHttpQueryHeaders(hRequest, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            lpHeaders, &dwSize, WINHTTP_NO_HEADER_INDEX)) {
        size_t cchText = 0;
        while (cchText < cchHeaders && lpHeaders[cchText] != L'\0') {
            ++cchText;
        }
        try {
            headersText.assign(lpHeaders, cchText);
            bResult = true;
        } catch (...) {
            RecordOutOfMemory();
        }
    }
    delete[] lpHeaders;
    return bResult;
}

bool Tavrel::MakeWideCopy() {
    // Converted straight into responseText's own storage, so the wide text exists once; the
    // old text goes first so that two wide copies never coexist.
    std::wstring().swap(responseText);
    if (dwTotalSize > static_cast<DWORD>(INT_MAX)) {
        return true;  // beyond what one conversion call can take: no wide view
    }
    try {
        responseText.resize(dwTotalSize);
    } catch (...) {
        return false;
    }
    // Every wide character comes from at least one byte, so dwTotalSize characters suffice.
    int cchWritten =
        MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, lpBuffer, static_cast<int>(dwTotalSize),
                            &responseText[0], static_cast<int>(dwTotalSize));
    if (cchWritten < 0) {
        cchWritten = 0;
    }
    responseText.resize(static_cast<size_t>(cchWritten));
    size_t zero = responseText.find(L'\0');
    if (zero != std::wstring::npos) {
        responseText.resize(zero);
    }
    return true;
}

void Tavrel::GetHeaders(std::wstring &out) const {
    out = headersText;
}

void Tavrel::GetResponse(std::wstring &out) const {
    out = responseText;
}
