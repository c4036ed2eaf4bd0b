// What the platform's own table for a numbered code page gives where glibc's table for the same
// set does not: the character for invalid input, the characters of single bytes that glibc leaves
// undefined or defines otherwise, and how an invalid double-byte sequence ends. Every value here
// is the platform's as Wine gives it, byte by byte: the transcript converts every byte and byte
// pair of each numbered code page on both and holds the stand-in to them.
#pragma once

#include <array>
#include <optional>

#include "tavrel/posix/winhttp.h"

namespace tavrel::charset {

struct CodePageRules {
    // Stands for a sequence the set rejects or that the end of the input cuts short.
    wchar_t defaultCharacter = 0xFFFD;
    // The platform's character for a single byte where it differs from glibc's. In a single-byte
    // set it is that byte's character; in a multi-byte set, the character of the byte where glibc
    // rejects it as the start of a character. Without one, glibc's character stands, and the
    // default character for what glibc rejects.
    std::array<std::optional<wchar_t>, 256> byteCharacter = {};
    // Multi-byte sets: a lead byte followed by any byte but zero is one character, the default
    // character where the pair is none; a lead byte followed by zero is the default character and
    // the zero stays a character of its own.
    bool leadByteTakesNextByte = false;
};

// The rules of a numbered code page; CP_ACP and code pages without a rule of their own get
// U+FFFD for whatever glibc rejects and glibc's characters for the rest.
CodePageRules codePageRules(UINT codePage);

}  // namespace tavrel::charset
