/*
 * Converts between wide strings and bytes, taking each wchar_t as one whole code point. toUtf8()
 * replaces what UTF-8 cannot carry, while fromUtf8() keeps ill-formed bytes as Latin-1 characters.
 * fromLatin1() does no decoding at all.
 */
#include "winhttp/text_conversion.h"

#include <cstdint>
#include <cwchar>

#include "charset/utf8_decoder.h"

namespace tavrel::winhttp {

namespace {

void appendUtf8(std::string &out, uint32_t cp) {
    // A negative wchar_t arrives here as a huge unsigned value and is replaced as well.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC gives E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string toUtf8(const wchar_t *text) {
    return text == nullptr ? std::string() : toUtf8(text, std::wcslen(text));
}

std::string toUtf8(const wchar_t *text, size_t length) {
    std::string out;
    // Exact for ASCII only; other text makes the string grow, up to four bytes for each character.
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        appendUtf8(out, static_cast<uint32_t>(text[i]));
    }
    return out;
}

std::wstring fromUtf8(const std::string &bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        // The one rule of this conversion's own: where the charset engine puts U+FFFD for an
        // ill-formed sequence, its first byte stands for itself and the next byte starts anew.
        const charset::Utf8Sequence sequence = charset::readUtf8Sequence(p, left);
        // After an ill-formed sequence just one byte is consumed, so E9 followed by 61 gives
        // U+00E9 and then the letter a, which is not swallowed.
        const size_t used = sequence.valid ? sequence.length : 1;
        out.push_back(sequence.valid ? sequence.character : static_cast<wchar_t>(p[0]));
        p += used;
        left -= used;
    }
    return out;
}

std::wstring fromLatin1(const std::string &bytes) {
    std::wstring out(bytes.size(), L'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The step through unsigned char prevents sign extension: where char is signed, byte E9
        // would otherwise become FFFFFFE9 instead of E9.
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

}  // namespace tavrel::winhttp
