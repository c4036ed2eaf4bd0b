// Wide-text views of the response: the raw headers and the body converted from the ANSI code
// page.
#include <climits>
#include <new>
#include <string>

#include "tavrel.h"

bool Tavrel::QueryHeaders() {
    DWORD dwSize = 0;
    LPWSTR lpHeaders = nullptr;
    bool bResult = false;

    SetApiName(L"WinHttpQueryHeaders");
    if (!WinHttpQueryHeaders(hRequest, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             nullptr, &dwSize, WINHTTP_NO_HEADER_INDEX)) {
        DWORD dwError = GetLastError();
        if (dwError != ERROR_INSUFFICIENT_BUFFER) {
            RecordCallError(dwError);
            return false;
        }
    }
    // dwSize counts bytes, so this holds sizeof(WCHAR) times the characters the text needs
    // (twice with a 2-byte WCHAR, four times with a 4-byte one). Zero-filled, so the text
    // found in it is bounded by the array whatever the platform writes.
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

// The conversion writes the characters straight into responseText's storage, which nothing
// zero-fills first, so the wide text is written once and exists once. The error of a failed
// conversion is taken inside the operation, before anything else can touch the last error.
int Tavrel::ConvertIntoResponseText(int cchCapacity, DWORD &dwError) {
    dwError = 0;
    try {
        responseText.resize_and_overwrite(
            static_cast<size_t>(cchCapacity), [&](WCHAR *lpText, size_t) -> size_t {
                const int cchWritten =
                    MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, lpBuffer,
                                        static_cast<int>(dwTotalSize), lpText, cchCapacity);
                if (cchWritten <= 0) {
                    dwError = GetLastError();
                    return 0;  // a failed conversion leaves no text
                }
                // Never more than the storage holds, whatever the platform returns.
                return static_cast<size_t>(cchWritten < cchCapacity ? cchWritten : cchCapacity);
            });
    } catch (...) {
        return -1;
    }
    return static_cast<int>(responseText.size());
}

// responseText is the conversion of the whole body, up to its first zero character: first one
// call with room for as many characters as the body has bytes. A code page that gives more
// characters than bytes runs out of that room: then a second call asks for the count it needs
// and a third converts again into storage of that size, so up to three calls in all. Any other
// failure leaves the text empty.
bool Tavrel::MakeWideCopy() {
    // The old text goes first, so that two wide copies never coexist.
    std::wstring().swap(responseText);
    if (dwTotalSize > static_cast<DWORD>(INT_MAX)) {
        return true;  // beyond what one conversion call can take: no wide view
    }
    const int cbBody = static_cast<int>(dwTotalSize);
    DWORD dwError = 0;
    int cchWritten = ConvertIntoResponseText(cbBody, dwError);
    if (cchWritten == 0 && dwError == ERROR_INSUFFICIENT_BUFFER) {
        std::wstring().swap(responseText);
        const int cchNeeded =
            MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, lpBuffer, cbBody, nullptr, 0);
        if (cchNeeded <= 0) {
            return true;
        }
        cchWritten = ConvertIntoResponseText(cchNeeded, dwError);
    }
    if (cchWritten < 0) {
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
