// Seeded random bodies for differential tests of text conversion in one character set (an iconv
// name): the same shape, set, size and seed give the same bytes on every run and machine with
// the same iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel::test {

enum class BodyShape {
    RawBytes,     // every byte but zero, uniformly
    ZeroBytes,    // encoded text or raw bytes, with a few zero bytes put in
    EncodedText,  // random characters that the set has, encoded by iconv, in lines
    // Escape, shift, base64 and byte-order tokens of the stateful sets (ISO-2022, UTF-7, HZ,
    // EBCDIC, UTF-16) among letters, digits and high bytes; line feeds dense or rare, and
    // sometimes a line feed and shifts alone at the end. No zero byte.
    TokenSoup,
};

const char *shapeName(BodyShape shape);

// A body of at least `size` bytes (encoded text runs on to the end of its last character and
// the shift back to the initial state). A set that iconv cannot encode into gets ASCII text.
std::string charsetBody(BodyShape shape, const std::string &charset, size_t size, uint64_t seed);

}  // namespace tavrel::test
