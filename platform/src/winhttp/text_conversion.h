// Conversions between the platform's wide strings and the byte strings that libcurl takes.
#pragma once

#include <string>

namespace tavrel::winhttp {

// UTF-8 of a zero-terminated wide string (null gives ""). Code points that UTF-8 cannot carry
// (surrogates, values above U+10FFFF) become U+FFFD.
std::string toUtf8(const wchar_t *text);
std::string toUtf8(const wchar_t *text, size_t length);

// Wide text of UTF-8 bytes; a byte that does not start a valid sequence stands for itself
// (Latin-1), so nothing is lost from a URL that a server wrote in another encoding.
std::wstring fromUtf8(const std::string &bytes);

// Wide text of a response head: each byte becomes the code point of the same value.
std::wstring fromLatin1(const std::string &bytes);

}  // namespace tavrel::winhttp
