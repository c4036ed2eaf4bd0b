#include "memory/page_work.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrel::memory {

namespace {

constexpr size_t kHelpersAtMost = 3;

uintptr_t alignUp(uintptr_t value, uintptr_t unit) {
    return (value + unit - 1) & ~(unit - 1);
}

// Runs work(from, to) over slices of [0, bytes) that meet at multiples of `unit` in the address
// space from `start`, on this thread and up to kHelpersAtMost others, all joined before it
// returns: nothing is left shared when a thread cannot be started.
template <typename Work>
void split(uintptr_t start, size_t bytes, uintptr_t unit, const Work &work) noexcept {
    const size_t cores = std::thread::hardware_concurrency();
    const size_t slices =
        bytes < kLargeRangeBytes ? 1 : 1 + std::min(kHelpersAtMost, cores > 1 ? cores - 1 : 0);
    auto boundary = [&](size_t i) -> size_t {
        if (i == 0 || i >= slices) {
            return i == 0 ? 0 : bytes;
        }
        return std::min(bytes, alignUp(start + bytes / slices * i, unit) - start);
    };
    std::thread helpers[kHelpersAtMost];
    size_t started = 0;
    for (; started + 1 < slices; ++started) {
        try {
            helpers[started] = std::thread(work, boundary(started + 1), boundary(started + 2));
        } catch (...) {
            break;
        }
    }
    work(0, boundary(1));
    for (size_t i = started + 1; i < slices; ++i) {
        work(boundary(i), boundary(i + 1));
    }
    for (size_t i = 0; i < started; ++i) {
        helpers[i].join();
    }
}

void streamCopy(char *d, const char *s, size_t bytes) noexcept {
#if defined(__SSE2__)
    // Up to the destination's first 16-byte boundary as usual, then 64 bytes at a time.
    const size_t head = std::min<size_t>(bytes, -reinterpret_cast<uintptr_t>(d) % 16);
    std::memcpy(d, s, head);
    size_t i = head;
    for (; i + 64 <= bytes; i += 64) {
        for (size_t part = 0; part < 64; part += 16) {
            _mm_stream_si128(reinterpret_cast<__m128i *>(d + i + part),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + part)));
        }
    }
    _mm_sfence();  // streamed stores are ordered with no other store until this
    std::memcpy(d + i, s + i, bytes - i);
#else
    std::memcpy(d, s, bytes);
#endif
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
    // Whole small pages, the partial ones at either end included; no two slices share a huge
    // page.
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) & ~(kPageBytes - 1);
    const uintptr_t last = alignUp(reinterpret_cast<uintptr_t>(begin) + bytes, kPageBytes);
    if (bytes == 0) {
        return;
    }
    split(first, last - first, kHugePageBytes, [first](size_t from, size_t to) {
        madvise(reinterpret_cast<void *>(first + from), to - from, MADV_POPULATE_WRITE);
    });
}

void copy(void *destination, const void *source, size_t bytes) noexcept {
    auto *d = static_cast<char *>(destination);
    const auto *s = static_cast<const char *>(source);
    if (bytes < kLargeRangeBytes) {
        std::memcpy(d, s, bytes);
        return;
    }
    split(reinterpret_cast<uintptr_t>(d), bytes, kPageBytes,
          [d, s](size_t from, size_t to) { streamCopy(d + from, s + from, to - from); });
}

}  // namespace tavrel::memory
