// Text helpers of the transcript: everything it prints is plain ASCII, so that both sides'
// output can be compared byte for byte whatever the console's code page or wchar_t's width.
#pragma once

#include <string>

#include "tavrel/platform.h"

namespace tavrel::transcript {

// The bytes with \r, \n, \t, \\ and \" spelled out and every other byte outside printable
// ASCII as \xHH.
std::string escapeBytes(const char *bytes, size_t count);
inline std::string escapeBytes(const std::string &bytes) {
    return escapeBytes(bytes.data(), bytes.size());
}

// `units` wide characters as code points: printable ASCII as itself (escaped as above), any
// other code point as \u{HEX}. With a 2-byte WCHAR a surrogate pair is joined into the one code
// point it encodes, so both widths print the same text; a lone surrogate prints as itself.
std::string escapeWide(const WCHAR *text, size_t units);

// The number of code points in `units` wide characters (surrogate pairs count once).
size_t codePoints(const WCHAR *text, size_t units);

// The units taken by the last code point of `units` wide characters: 2 for a surrogate pair
// (2-byte WCHAR only), else 1; 0 for no text.
size_t lastCodePointUnits(const WCHAR *text, size_t units);

// A byte count of wide text (as WinHttpQueryHeaders reports it) in characters.
inline unsigned long wideBytesToCharacters(DWORD bytes) {
    return static_cast<unsigned long>(bytes / sizeof(WCHAR));
}

// 32-bit FNV-1a of the bytes, in 8 hexadecimal digits: a short fingerprint of a long body.
std::string fingerprint(const std::string &bytes);

// "TRUE" / "FALSE".
inline const char *boolText(BOOL value) {
    return value ? "TRUE" : "FALSE";
}

// printf into a std::string.
#if defined(__GNUC__) && !defined(_WIN32)
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
#else
std::string format(const char *pattern, ...);
#endif

}  // namespace tavrel::transcript
