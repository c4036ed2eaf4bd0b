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

int Tavrel::ConvertIntoResponseText(size_t cbCount) {
    try {
        responseText.resize(cbCount);
    } catch (...) {
        return -1;
    }
    // Every wide character comes from at least one byte, so cbCount characters suffice.
    int cchWritten =
        MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, lpBuffer, static_cast<int>(cbCount),
                            &responseText[0], static_cast<int>(cbCount));
    if (cchWritten < 0) {
        cchWritten = 0;
    }
    responseText.resize(static_cast<size_t>(cchWritten));
    return cchWritten;
}

// responseText is the conversion of the whole body, up to its first zero character. A body
// byte other than zero never becomes a zero character, and in the ANSI code pages a zero byte
// is always a character of its own; so when the body has no zero byte the whole conversion is
// the text, and otherwise it is enough to convert up to and including the first zero byte and
// see that it became the last character. Only where the code page made the zero byte part of
// a longer character does the whole body have to be converted and searched.
bool Tavrel::MakeWideCopy(size_t cbBeforeZero) {
    // The old text goes first, so that two wide copies never coexist.
    std::wstring().swap(responseText);
    const bool bHasZero = cbBeforeZero < dwTotalSize;
    const size_t cbConverted = bHasZero ? cbBeforeZero + 1 : dwTotalSize;
    if (cbConverted > static_cast<size_t>(INT_MAX)) {
        return true;  // beyond what one conversion call can take: no wide view
    }
    const int cchWritten = ConvertIntoResponseText(cbConverted);
    if (cchWritten < 0) {
        return false;
    }
    if (!bHasZero || cchWritten == 0) {
        return true;
    }
    if (responseText.back() == L'\0') {
        responseText.pop_back();
        return true;
    }
    std::wstring().swap(responseText);
    if (dwTotalSize > static_cast<DWORD>(INT_MAX)) {
        return true;
    }
    if (ConvertIntoResponseText(dwTotalSize) < 0) {
        return false;
    }
    const size_t zero = responseText.find(L'\0');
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
