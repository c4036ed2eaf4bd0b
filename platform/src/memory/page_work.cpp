/*
 * Gives the kernel hints about big memory ranges and copies bytes, optionally with stores that
 * bypass the cache. Ranges are rounded first: inwards for huge-page advice, outwards for
 * population. Large populations are split between the calling thread and short-lived helpers.
 */
#include "memory/page_work.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

namespace tavrel::memory {

namespace {

constexpr size_t kHelpersAtMost = 3;

// The mask works only when `unit` is a power of two: with 4096, 5000 becomes 8192 and 4096 stays
// as it is.
uintptr_t alignUp(uintptr_t value, uintptr_t unit) {
    return (value + unit - 1) & ~(unit - 1);
}

void populateSlice(uintptr_t from, uintptr_t to) noexcept {
    if (from < to) {
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    }
}

}  // namespace

void adviseHugePages(void *begin, void *end) noexcept {
    const uintptr_t first = alignUp(reinterpret_cast<uintptr_t>(begin), kHugePageBytes);
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(kHugePageBytes - 1);
    if (last > first) {
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }
}

void populate(void *begin, size_t bytes) noexcept {
    // Whole small pages, the partial ones at either end included, in slices that meet on huge
    // page boundaries.
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) & ~(kPageBytes - 1);
    const uintptr_t last = alignUp(reinterpret_cast<uintptr_t>(begin) + bytes, kPageBytes);
    const size_t cores = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown; that, like 1, gives a single
    // slice. 8 MiB on 4 cores gives 4.
    const size_t slices =
        bytes < kLargeRangeBytes ? 1 : 1 + std::min(kHelpersAtMost, cores > 1 ? cores - 1 : 0);
    // With first at 1 MiB, last at 9 MiB and 4 slices, boundaries 1 to 4 are 4, 6, 8 and 9 MiB.
    // Slice 0 starts at first, because boundary(0) may be rounded past it.
    auto boundary = [&](size_t i) {
        return i >= slices
                   ? last
                   : std::min(last, alignUp(first + (last - first) / slices * i, kHugePageBytes));
    };
    std::thread helpers[kHelpersAtMost];
    size_t started = 0;
    for (; started + 1 < slices; ++started) {
        try {
            helpers[started] =
                std::thread(populateSlice, boundary(started + 1), boundary(started + 2));
        } catch (...) {
            break;  // this thread does the slices left
        }
    }
    populateSlice(first, boundary(1));
    for (size_t i = started + 1; i < slices; ++i) {
        populateSlice(boundary(i), boundary(i + 1));
    }
    for (size_t i = 0; i < started; ++i) {
        helpers[i].join();
    }
}

void copy(void *destination, const void *source, size_t bytes, bool pastCache) noexcept {
    auto *d = static_cast<char *>(destination);
    const auto *s = static_cast<const char *>(source);
    size_t i = 0;
#if defined(__SSE2__)
    if (pastCache) {
        // Up to the destination's first 16-byte boundary as usual, then 64 bytes at a time.
        i = std::min<size_t>(bytes, -reinterpret_cast<uintptr_t>(d) % 16);
        // Streaming stores need an aligned target: for an address ending in hex 9, 7 bytes are
        // copied here first.
        std::memcpy(d, s, i);
        for (; i + 64 <= bytes; i += 64) {
            const auto *from = reinterpret_cast<const __m128i *>(s + i);
            store64(d + i, _mm_loadu_si128(from), _mm_loadu_si128(from + 1),
                    _mm_loadu_si128(from + 2), _mm_loadu_si128(from + 3), true);
        }
        // Without the fence, another thread could see a later store, such as a flag, before these
        // bytes.
        _mm_sfence();
    }
#endif
    std::memcpy(d + i, s + i, bytes - i);
}

}  // namespace tavrel::memory
