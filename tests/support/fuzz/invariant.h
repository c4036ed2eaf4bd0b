// How a fuzz target reports a broken invariant: the invariant and what was seen on standard
// error, then abort(), which libFuzzer takes for a crash and keeps the input of.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace tavrel::fuzz {

[[noreturn]] inline void fail(const std::string &invariant, const std::string &seen = "") {
    std::fprintf(stderr, "\ninvariant broken: %s\n", invariant.c_str());
    if (!seen.empty()) {
        std::fprintf(stderr, "  %s\n", seen.c_str());
    }
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, const std::string &invariant, const std::string &seen = "") {
    if (!holds) {
        fail(invariant, seen);
    }
}

// Bytes or characters with everything outside printable ASCII escaped, for reports.
template <class Text>
std::string printable(const Text &text) {
    std::string out;
    for (auto c : text) {
        const auto code =
            static_cast<unsigned long>(static_cast<std::make_unsigned_t<decltype(c)>>(c));
        if (code >= 0x20 && code < 0x7F && code != '\\') {
            out += static_cast<char>(code);
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, code < 0x100 ? "\\x%02lX" : "\\u{%lX}", code);
            out += escaped;
        }
    }
    return out;
}

}  // namespace tavrel::fuzz
