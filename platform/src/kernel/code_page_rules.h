// What the platform's own table for a code page gives where glibc's table for the same set does
// not: the character for invalid input, and characters for single bytes that glibc leaves
// undefined. Only what is certain of the platform is here; everything else stays as glibc
// decodes it, with U+FFFD for what it rejects.
#pragma once

#include <array>

#include "tavrel/posix/winhttp.h"

namespace tavrel::kernel {

struct CodePageRules {
    // Stands for a sequence the set rejects or that the end of the input cuts short.
    wchar_t defaultCharacter = 0xFFFD;
    // The character of each byte that glibc rejects where a character starts: the platform's
    // character for that byte, else the default character.
    std::array<wchar_t, 256> rejectedByte = {};
};

// The rules of a numeric code page; CP_ACP and code pages without a rule of their own get
// U+FFFD throughout.
CodePageRules codePageRules(UINT codePage);

}  // namespace tavrel::kernel
