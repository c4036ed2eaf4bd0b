// Single-byte character sets: each byte is looked up in the set's table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charset/charset.h"
#include "charset/decode_result.h"
#include "charset/plain_run.h"

namespace tavrel::charset {

template <class Output>
DecodeResult decodeByteTable(const Charset &charset, const uint8_t *s, size_t n, Output &out) {
    size_t i = 0;
    while (i < n) {
        i += widenPlainRun(s + i, n - i, charset.plain, out);
        if (i == n) {
            break;
        }
        // Every byte is a character boundary, so the table takes the byte the fast path
        // stopped at and all bytes up to the next plain one.
        do {
            if (!out.put(charset.byteTable[s[i]])) {
                return DecodeResult::OutputFull;
            }
            ++i;
        } while (i < n && !charset.plain.isPlain[s[i]]);
    }
    return DecodeResult::Done;
}

}  // namespace tavrel::charset
