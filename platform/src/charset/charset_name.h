// Which character set a code page number stands for.
#pragma once

#include <string>

#include "tavrel/posix/winhttp.h"

namespace tavrel::charset {

// The character set behind CP_ACP, read from the environment at each call: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty, the part after its dot and before any '@'
// ("ja_JP.SJIS@x" -> "SJIS"). A value without a dot ("C", "POSIX") or no value at all means
// UTF-8. The locale need not be installed: only the name is used.
std::string ansiCharsetName();

// The iconv name of the character set for `codePage`, or an empty string when the stand-in
// does not support that code page.
std::string charsetNameForCodePage(UINT codePage);

// `charset` in upper case without '-' and '_', so that spellings of one name compare equal
// ("Shift_JIS", "shift-jis" and "SHIFTJIS" alike).
std::string comparableCharsetName(const std::string &charset);

// True for the spellings of UTF-8 ("UTF-8", "utf8", "Utf_8" ...).
bool isUtf8Name(const std::string &charset);

}  // namespace tavrel::charset
