// Wide-text views of the response: the raw headers and the body converted from the ANSI code
// page.
#include <climits>
#include <cstring>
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

namespace {

// When a large body is converted piece by piece, each piece but the last takes at least this
// many bytes and runs on to just after the next line feed; with no line feed left, the rest of
// the body is the last piece.
const size_t kPieceBytes = 64 * 1024;

// Whether a conversion cut right after a line feed byte gives exactly the characters of the
// conversion in one call: so in every code page that keeps no state across a line feed and in
// which that byte is a character of its own (every single-byte and double-byte ANSI code page,
// and UTF-8). Tried here on the code page itself, after the shifts of the code pages that do
// keep state (ISO-2022 escapes, shift-out, UTF-7, HZ) and on its own (a line feed byte that is
// half of a wider unit, as in UTF-16).
bool SplitsAfterLineFeed() {
    static const char *const kPrefixes[] = {"",     "\x1b$B", "\x1b(J", "\x1b$)C\x0e",
                                            "\x0e", "+AGE",   "~{"};
    static const char kTail[] = "!\\~A";
    for (const char *prefix : kPrefixes) {
        char szWhole[32];
        const int cbHead = static_cast<int>(strlen(prefix)) + 1;
        const int cbTail = static_cast<int>(sizeof kTail) - 1;
        memcpy(szWhole, prefix, static_cast<size_t>(cbHead) - 1);
        szWhole[cbHead - 1] = '\n';
        memcpy(szWhole + cbHead, kTail, static_cast<size_t>(cbTail));
        WCHAR wWhole[32];
        WCHAR wParts[32];
        const int cchWhole =
            MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, szWhole, cbHead + cbTail, wWhole, 32);
        const int cchHead =
            MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, szWhole, cbHead, wParts, 32);
        if (cchWhole <= 0 || cchHead <= 0 || cchHead >= 32) {
            return false;
        }
        const int cchTail = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, szWhole + cbHead, cbTail,
                                                wParts + cchHead, 32 - cchHead);
        if (cchTail <= 0 || cchHead + cchTail != cchWhole ||
            wmemcmp(wWhole, wParts, static_cast<size_t>(cchWhole)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A large body is converted in pieces that each end right after a line feed, where the code
// page allows it (see SplitsAfterLineFeed): the storage is reserved once, and each piece is
// zero-filled by resize() just before the conversion writes it, while it is still in the
// cache, instead of the whole wide text being zero-filled in memory first. Any other body, or
// a code page that keeps state across lines, is converted in one call.
int Tavrel::ConvertIntoResponseText(size_t cbCount) {
    try {
        responseText.reserve(cbCount);
    } catch (...) {
        return -1;
    }
    const bool bInPieces = cbCount > 2 * kPieceBytes && SplitsAfterLineFeed();
    size_t cbDone = 0;
    while (cbDone < cbCount) {
        size_t cbPiece = cbCount - cbDone;
        if (bInPieces && cbPiece > kPieceBytes) {
            const char *lpFrom = lpBuffer + cbDone + kPieceBytes - 1;
            const void *lpLineFeed = memchr(lpFrom, '\n', cbPiece - kPieceBytes + 1);
            if (lpLineFeed != nullptr) {
                cbPiece = static_cast<size_t>(static_cast<const char *>(lpLineFeed) -
                                              (lpBuffer + cbDone)) +
                          1;
            }
        }
        // Within the reserved storage: resize() neither allocates nor throws here. Every wide
        // character comes from at least one byte, so cbPiece characters suffice.
        const size_t cchBefore = responseText.size();
        responseText.resize(cchBefore + cbPiece);
        const int cchWritten = MultiByteToWideChar(
            CP_ACP, MB_PRECOMPOSED, lpBuffer + cbDone, static_cast<int>(cbPiece),
            &responseText[cchBefore], static_cast<int>(cbPiece));
        if (cchWritten <= 0) {
            responseText.clear();  // a failed conversion leaves no text
            return 0;
        }
        responseText.resize(cchBefore + static_cast<size_t>(cchWritten));
        cbDone += cbPiece;
    }
    return static_cast<int>(responseText.size());
}

// True when, in the ANSI code page, no byte from 1 to 127 changes the meaning of the bytes after
// it: each of them, followed by "A0", converts to one character that is not zero and then to
// 'A' and '0', all in one text. That holds in the ASCII-based code pages (the ANSI code pages of
// Windows, UTF-8, the EUC, GB and Shift_JIS families, where a byte below 0x80 is a character of
// its own) and in ISO-2022-JP (whose escapes need particular bytes after ESC, and whose sets have
// no zero character). It fails where such a byte opens a shift or an escape that changes the
// letters and digits after it (UTF-7, ISO-2022-KR and -CN, EBCDIC with shifts, UTF-16): there
// non-zero bytes can spell a zero character, as UTF-7's "+AAA-" does.
static bool AsciiBytesStandAlone() {
    const int cchProbe = 3 * 127;
    char probe[cchProbe];
    WCHAR wide[cchProbe];
    for (int i = 0; i < 127; ++i) {
        probe[3 * i] = static_cast<char>(i + 1);
        probe[3 * i + 1] = 'A';
        probe[3 * i + 2] = '0';
    }
    if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, probe, cchProbe, wide, cchProbe) != cchProbe) {
        return false;
    }
    for (int i = 0; i < 127; ++i) {
        if (wide[3 * i] == L'\0' || wide[3 * i + 1] != L'A' || wide[3 * i + 2] != L'0') {
            return false;
        }
    }
    return true;
}

// responseText is the conversion of the whole body, up to its first zero character. In an
// ASCII-based code page a byte other than zero never becomes a zero character, and a zero byte
// is a character of its own unless a lead byte before it swallows it. So when the body has no
// zero byte the whole conversion is the text, with no search; otherwise it is enough to convert
// up to and including the first zero byte and see that it became the last character. Only
// where the zero byte became part of a longer character, or where the code page is not
// ASCII-based, is the whole body converted and searched.
bool Tavrel::MakeWideCopy(size_t cbBeforeZero) {
    // The old text goes first, so that two wide copies never coexist.
    std::wstring().swap(responseText);
    if (AsciiBytesStandAlone()) {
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
    }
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
