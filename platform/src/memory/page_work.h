// Huge-page advice and pages given ahead of their first write. Any thread may call; neither
// call throws or changes a byte.
#pragma once

#include <cstddef>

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

}  // namespace tavrel::memory
