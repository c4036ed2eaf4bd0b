// The fast path of the conversion: widening a run of plain bytes (see PlainBytes) straight into
// the output, 16 bytes at a time where the processor allows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "charset/charset.h"
#include "memory/page_work.h"

namespace tavrel::charset {

// Widens the plain bytes at the start of s[0, n) into `out` and returns how many it took. It
// stops at the first byte that is not plain, or when a storing output is full; the caller's
// decoder handles the byte it stopped at. Call it only at a character boundary. An output that
// may reach memory::kLargeRangeBytes is written past the cache.
template <class Output>
size_t widenPlainRun(const uint8_t *s, size_t n, const PlainBytes &plain, Output &out) {
    if (!plain.enabled) {
        return 0;
    }
    const size_t limit = Output::kStores ? std::min(n, out.room()) : n;
    wchar_t *d = out.cursor();
    size_t i = 0;
#if defined(__SSE2__)
    static_assert(sizeof(wchar_t) == 4, "widening writes 32-bit characters");
    bool streamed = Output::kStores && limit * sizeof(wchar_t) >= memory::kLargeRangeBytes;
    if (streamed) {
        // Streaming stores need 16-byte alignment: one character at a time up to it.
        for (; i < limit && reinterpret_cast<uintptr_t>(d + i) % 16 != 0 && plain.isPlain[s[i]];
             ++i) {
            d[i] = static_cast<wchar_t>(s[i]);
        }
        streamed = reinterpret_cast<uintptr_t>(d + i) % 16 == 0;
    }
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= limit; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        int stops = _mm_movemask_epi8(bytes);
        for (int e = 0; e < plain.exceptionCount; ++e) {
            stops |= _mm_movemask_epi8(
                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(plain.exceptions[e]))));
        }
        if (stops != 0) {
            break;
        }
        if constexpr (Output::kStores) {
            const __m128i low = _mm_unpacklo_epi8(bytes, zero);
            const __m128i high = _mm_unpackhi_epi8(bytes, zero);
            memory::store64(d + i, _mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                            _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero),
                            streamed);
        }
    }
    if (streamed) {
        _mm_sfence();
    }
#endif
    for (; i < limit && plain.isPlain[s[i]]; ++i) {
        if constexpr (Output::kStores) {
            d[i] = static_cast<wchar_t>(s[i]);
        }
    }
    out.advance(i);
    return i;
}

// The index at or after `from` where the next run of at least `minimumRun` plain bytes starts,
// or n when there is none.
inline size_t findPlainRun(const uint8_t *s, size_t from, size_t n, const PlainBytes &plain,
                           size_t minimumRun) {
    size_t runStart = from;
    for (size_t i = from; i < n; ++i) {
        if (!plain.isPlain[s[i]]) {
            runStart = i + 1;
        } else if (i + 1 - runStart >= minimumRun) {
            return runStart;
        }
    }
    return n;
}

}  // namespace tavrel::charset
