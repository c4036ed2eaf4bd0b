// Conversions between the byte strings of the test peers and the wide strings of the platform
// for texts that are ASCII by construction (URLs, heads, the client's message templates).
#pragma once

#include <string>

namespace tavrel::test {

// Character by character, as the platform must see an ASCII text.
inline std::wstring widen(const std::string &ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Character by character; anything outside ASCII becomes '?', so it can never pass for the
// ASCII text a test expects.
inline std::string narrow(const std::wstring &text) {
    std::string result;
    result.reserve(text.size());
    for (wchar_t c : text) {
        result += (c >= 0 && c < 0x80) ? static_cast<char>(c) : '?';
    }
    return result;
}

}  // namespace tavrel::test
