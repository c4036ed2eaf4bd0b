// UTF-8 to UTF-32. Ill-formed input becomes U+FFFD, one for each maximal subpart of an
// ill-formed sequence (as Unicode recommends): overlong forms, surrogates, values above
// U+10FFFF, stray continuation bytes and a sequence cut short by the end of the input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charset/decode_result.h"
#include "charset/plain_run.h"

namespace tavrel::charset {

// Decodes the sequence starting at s[0] (n >= 1) into *character and returns the bytes used.
inline size_t decodeUtf8Sequence(const uint8_t *s, size_t n, wchar_t *character) {
    const uint8_t lead = s[0];
    if (lead < 0x80) {
        *character = lead;
        return 1;
    }
    size_t continuations;
    uint32_t value;
    // The range of the first continuation byte; later ones are always 0x80..0xBF.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        *character = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i <= continuations; ++i) {
        if (i >= n || s[i] < low || s[i] > high) {
            *character = 0xFFFD;
            return i;
        }
        value = (value << 6) | (s[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    *character = static_cast<wchar_t>(value);
    return continuations + 1;
}

template <class Output>
DecodeResult decodeUtf8(const uint8_t *s, size_t n, Output &out) {
    static const PlainBytes ascii = PlainBytes::ascii();
    size_t i = 0;
    while (i < n) {
        i += widenPlainRun(s + i, n - i, ascii, out);
        if (i == n) {
            break;
        }
        wchar_t character;
        const size_t used = decodeUtf8Sequence(s + i, n - i, &character);
        if (!out.put(character)) {
            return DecodeResult::OutputFull;
        }
        i += used;
    }
    return DecodeResult::Done;
}

}  // namespace tavrel::charset
