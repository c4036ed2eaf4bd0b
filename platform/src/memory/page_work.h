// Work on large ranges of memory. A range from kLargeRangeBytes on is split across threads of
// this call's own, joined before it returns (a thread that cannot be started leaves its share
// to the caller); the bytes are always those of the plain call. Any thread may call, none
// throws.
#pragma once

#include <cstddef>

namespace tavrel::memory {

constexpr size_t kPageBytes = 4096;
constexpr size_t kHugePageBytes = size_t{2} << 20;  // on the machines this program serves
constexpr size_t kLargeRangeBytes = size_t{8} << 20;

// Asks for huge pages on the whole huge pages inside [begin, end), before their first touch:
// advice only, for memory that nothing relies on being on small pages.
void adviseHugePages(void *begin, void *end) noexcept;

// Gives every page of [begin, begin + bytes) its memory now, as a write would, changing no byte.
// Advice: where the system cannot, the pages come at their first write as usual.
void populate(void *begin, size_t bytes) noexcept;

// std::memcpy of non-overlapping ranges whose destination is not read again soon: from
// kLargeRangeBytes on the stores go past the cache where the processor can.
void copy(void *destination, const void *source, size_t bytes) noexcept;

}  // namespace tavrel::memory
