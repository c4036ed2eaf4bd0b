// Work on large ranges of memory: huge-page advice, pages given ahead of their first write, and
// stores past the cache. Any thread may call; none of it throws.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrel::memory {

constexpr size_t kPageBytes = 4096;
constexpr size_t kHugePageBytes = size_t{2} << 20;  // on the machines this program serves
constexpr size_t kLargeRangeBytes = size_t{8} << 20;

// Asks for huge pages on the whole huge pages inside [begin, end), before their first touch:
// advice only, for memory that nothing relies on being on small pages.
void adviseHugePages(void *begin, void *end) noexcept;

// Gives every page of [begin, begin + bytes) its memory now, as a write would: from
// kLargeRangeBytes on, on several threads of this call's own (the kernel zeroes the pages),
// all joined before it returns; a thread that cannot be started leaves its share to the
// caller. Advice: where the system cannot, the pages come at their first write as usual.
void populate(void *begin, size_t bytes) noexcept;

// std::memcpy of non-overlapping ranges; with `pastCache`, its stores go past the cache where the
// processor can: for a destination far larger than the cache and not read again soon.
void copy(void *destination, const void *source, size_t bytes, bool pastCache) noexcept;

#if defined(__SSE2__)
// Stores 64 bytes at a 16-byte-aligned `target`; past the cache, they are ordered with other
// stores only once _mm_sfence() has run.
inline void store64(void *target, __m128i a, __m128i b, __m128i c, __m128i d, bool pastCache) {
    auto *line = static_cast<__m128i *>(target);
    const __m128i values[] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        pastCache ? _mm_stream_si128(line + i, values[i]) : _mm_storeu_si128(line + i, values[i]);
    }
}
#endif

}  // namespace tavrel::memory
