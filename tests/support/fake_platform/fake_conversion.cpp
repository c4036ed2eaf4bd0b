// MultiByteToWideChar of the scripted fake. Its "ANSI code page" is a small deterministic
// double-byte one: a byte below 0x80 is that character; a byte from 0x80 up leads a pair that
// makes one character (lead << 8 | trail); a lead byte with no trail becomes U+FFFD. With the
// script's escapedZero, '~' escapes the byte after it, as in a stateful code page: "~0" is
// U+0000, '~' and any other byte is U+FFFD, and a '~' at the end is U+FFFD. With the script's
// expandingStar, '*' gives two characters, '*' and U+0301. A script may choose UTF-8 instead.
#include <mutex>
#include <string>

#include "fake_platform/fake_state.h"
#include "tavrel/platform.h"

namespace {

std::wstring Convert(const unsigned char *bytes, size_t count, bool escapedZero,
                     bool expandingStar) {
    std::wstring out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (expandingStar && bytes[i] == '*') {
            out.push_back(L'*');
            out.push_back(static_cast<wchar_t>(0x0301));
        } else if (escapedZero && bytes[i] == '~') {
            const bool zero = i + 1 < count && bytes[i + 1] == '0';
            out.push_back(zero ? L'\0' : static_cast<wchar_t>(0xFFFD));
            ++i;
        } else if (bytes[i] < 0x80) {
            out.push_back(static_cast<wchar_t>(bytes[i]));
        } else if (i + 1 < count) {
            out.push_back(static_cast<wchar_t>((bytes[i] << 8) | bytes[i + 1]));
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(0xFFFD));
        }
    }
    return out;
}

void AppendCodePoint(std::wstring &out, char32_t point) {
    if (sizeof(wchar_t) == 2 && point > 0xFFFF) {
        point -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
    } else {
        out.push_back(static_cast<wchar_t>(point));
    }
}

// UTF-8 (well-formed sequences of up to four bytes; any other byte becomes U+FFFD).
std::wstring ConvertUtf8(const unsigned char *bytes, size_t count) {
    std::wstring out;
    out.reserve(count);
    for (size_t i = 0; i < count;) {
        const unsigned char lead = bytes[i];
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        bool whole = length != 0 && i + length <= count;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; whole && k < length; ++k) {
            whole = (bytes[i + k] & 0xC0) == 0x80;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        if (!whole) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        AppendCodePoint(out, point);
        i += length;
    }
    return out;
}

}  // namespace

extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                          int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
    tavrel::fake::FakeState &s = tavrel::fake::State();
    bool escapedZero = false;
    bool expandingStar = false;
    bool utf8 = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        escapedZero = s.script.escapedZero;
        expandingStar = s.script.expandingStar;
        utf8 = s.script.utf8CodePage;
        s.journal.conversions.push_back(
            tavrel::fake::Conversion{CodePage, dwFlags, cbMultiByte, cchWideChar, lpWideCharStr});
        if (s.script.conversionError != 0) {
            SetLastError(s.script.conversionError);
            return 0;
        }
    }
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0 ||
        (cchWideChar > 0 && lpWideCharStr == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t count = cbMultiByte < 0 ? std::char_traits<char>::length(lpMultiByteStr) + 1
                                   : static_cast<size_t>(cbMultiByte);
    std::wstring wide;
    try {
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(lpMultiByteStr);
        wide = utf8 ? ConvertUtf8(bytes, count) : Convert(bytes, count, escapedZero, expandingStar);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (cchWideChar == 0) {
        return static_cast<int>(wide.size());
    }
    if (wide.size() > static_cast<size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    wide.copy(lpWideCharStr, wide.size());
    return static_cast<int>(wide.size());
}
