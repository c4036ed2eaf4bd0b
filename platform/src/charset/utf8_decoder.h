// UTF-8 to UTF-32. Ill-formed input becomes U+FFFD, one for each maximal subpart of an
// ill-formed sequence (as Unicode recommends): overlong forms, surrogates, values above
// U+10FFFF, stray continuation bytes and a sequence cut short by the end of the input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charset/decode_result.h"
#include "charset/plain_run.h"

namespace tavrel::charset {

// One sequence read from the input: its character (U+FFFD when it is ill-formed), the bytes it
// takes (a maximal subpart when ill-formed) and whether it is a well-formed sequence.
struct Utf8Sequence {
    wchar_t character;
    size_t length;
    bool valid;
};

// Reads the sequence starting at s[0] (n >= 1).
inline Utf8Sequence readUtf8Sequence(const uint8_t *s, size_t n) {
    const uint8_t lead = s[0];
    if (lead < 0x80) {
        return {static_cast<wchar_t>(lead), 1, true};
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
        return {0xFFFD, 1, false};
    }
    for (size_t i = 1; i <= continuations; ++i) {
        if (i >= n || s[i] < low || s[i] > high) {
            return {0xFFFD, i, false};
        }
        value = (value << 6) | (s[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {static_cast<wchar_t>(value), continuations + 1, true};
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
        const Utf8Sequence sequence = readUtf8Sequence(s + i, n - i);
        if (!out.put(sequence.character)) {
            return DecodeResult::OutputFull;
        }
        i += sequence.length;
    }
    return DecodeResult::Done;
}

}  // namespace tavrel::charset
