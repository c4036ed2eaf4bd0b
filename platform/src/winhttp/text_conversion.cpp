/*
 * Converts between wide strings and bytes one code point at a time. Each wchar_t counts as a whole
 * code point, so surrogate pairs are not joined. toUtf8() hands each one to appendUtf8(), while
 * fromUtf8() asks sequenceLength() how far to move and falls back to a single byte. Bad input is
 * replaced or carried over, not reported.
 */
#include "winhttp/text_conversion.h"

#include <cwchar>

namespace tavrel::standin {

namespace {

void appendUtf8(std::string &out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    }
    // Each byte after the first holds six bits behind the marker bits 10: U+20AC takes the third
    // branch and gives E2 82 AC.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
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

// Length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0 when invalid.
size_t sequenceLength(const unsigned char *p, size_t left, uint32_t &cp) {
    const unsigned char lead = p[0];
    size_t length;
    // The smallest code point that needs this length. Anything below it is an overlong form, such
    // as C0 80 for 0, and is refused after decoding.
    uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, which would otherwise read past the end of the input.
    if (length > left) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string toUtf8(const wchar_t *text) {
    return text == nullptr ? std::string() : toUtf8(text, std::wcslen(text));
}

std::string toUtf8(const wchar_t *text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        appendUtf8(out, static_cast<uint32_t>(text[i]));
    }
    return out;
}

std::wstring fromUtf8(const std::string &bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        uint32_t cp = 0;
        size_t used = sequenceLength(p, left, cp);
        // A failed call may leave a partial value in cp, so it is set again. For E9 41 the lead
        // asks for three bytes with two left, so E9 becomes U+00E9 and 41 is read next.
        if (used == 0) {
            cp = p[0];
            used = 1;
        }
        out.push_back(static_cast<wchar_t>(cp));
        p += used;
        left -= used;
    }
    return out;
}

std::wstring fromLatin1(const std::string &bytes) {
    std::wstring out(bytes.size(), L'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Where char is signed, 0xE9 would be sign-extended without the unsigned step instead of
        // becoming U+00E9.
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

}  // namespace tavrel::standin
