// MultiByteToWideChar of the scripted fake. Its "ANSI code page" is a small deterministic
// double-byte one: a byte below 0x80 is that character; a byte from 0x80 up leads a pair that
// makes one character (lead << 8 | trail); a lead byte with no trail becomes U+FFFD. With the
// script's escapedZero, '~' escapes the byte after it, as in a stateful code page: "~0" is
// U+0000, '~' and any other byte is U+FFFD, and a '~' at the end is U+FFFD.
#include <mutex>
#include <string>

#include "fake_platform/fake_state.h"
#include "tavrel/platform.h"

namespace {

std::wstring Convert(const unsigned char *bytes, size_t count, bool escapedZero) {
    std::wstring out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (escapedZero && bytes[i] == '~') {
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

}  // namespace

extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                          int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
    tavrel::fake::FakeState &s = tavrel::fake::State();
    bool escapedZero = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        escapedZero = s.script.escapedZero;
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
        wide = Convert(reinterpret_cast<const unsigned char *>(lpMultiByteStr), count, escapedZero);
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
