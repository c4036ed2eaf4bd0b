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

// std::memcpy of non-overlapping ranges, its stores past the cache where the processor can: for
// a destination far larger than the cache and not read again soon, whose lines then need not be
// read in first.
void streamCopy(void *destination, const void *source, size_t bytes) noexcept;

#if defined(__SSE2__)
// Stores 64 bytes at a 16-byte-aligned `target` past the cache; such stores are ordered with
// other stores only once streamedStoresDone() has run.
inline void streamStore64(void *target, __m128i a, __m128i b, __m128i c, __m128i d) {
    auto *line = static_cast<__m128i *>(target);
    _mm_stream_si128(line, a);
    _mm_stream_si128(line + 1, b);
    _mm_stream_si128(line + 2, c);
    _mm_stream_si128(line + 3, d);
}

inline void streamedStoresDone() {
    _mm_sfence();
}
#endif

}  // namespace tavrel::memory
