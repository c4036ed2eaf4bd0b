// The wide view of a body in its plainest form, from the platform's own conversion in the ANSI
// code page: a count call, one conversion into storage of that count, the characters before the
// first zero character; empty when the conversion fails.
#pragma once

#include <climits>
#include <string>

#include "tavrel/platform.h"

namespace tavrel::test {

inline std::wstring convertedUpToFirstZero(const std::string &bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
        return std::wstring();
    }
    const int cbBytes = static_cast<int>(bytes.size());
    const int cchNeeded =
        MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.data(), cbBytes, nullptr, 0);
    if (cchNeeded <= 0) {
        return std::wstring();
    }
    std::wstring text(static_cast<size_t>(cchNeeded), L'\0');
    const int cchWritten =
        MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.data(), cbBytes, &text[0], cchNeeded);
    if (cchWritten <= 0) {
        return std::wstring();
    }
    text.resize(static_cast<size_t>(cchWritten));
    return text.substr(0, text.find(L'\0'));
}

}  // namespace tavrel::test
