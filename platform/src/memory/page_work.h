// Page-level work on large ranges of memory: huge-page advice, and work split across helper
// threads. The program has one working
// thread at a time, and it would wait alone for work that several cores do faster: on the
// machines measured, giving 256 MiB its pages took 23 ms on one thread and 8 ms on four (the
// kernel zeroes each page as it hands it out), copying 64 MiB 7 ms and 3.5 ms.
//
// Ranges below kSplitBytes are worked on by the calling thread alone, and so is everything
// where no helper thread can be had. The outcome never depends on the split: the bytes are
// those of the plain call. The calls block until the whole range is done; they may be made
// from any thread, at the same time, and never throw.
//
// The helpers (up to three, fewer on a machine with fewer cores) start on first use and live
// until the process ends, waiting for work in between.
#pragma once

#include <cstddef>

namespace tavrel::memory {

constexpr size_t kSmallPageBytes = 4096;
constexpr size_t kHugePageBytes = size_t{2} << 20;  // on the machines this program serves
constexpr size_t kSplitBytes = size_t{8} << 20;

// Asks for huge pages on the whole huge pages inside [begin, end), before their first touch.
// Advice only: the range must be memory of this process that nothing relies on being on small
// pages; where huge pages are off, nothing changes.
void AdviseHugePages(void *begin, void *end) noexcept;

// Gives every page of [begin, begin + bytes) its memory at once, as a write to it would, without
// changing a byte (new pages are zero). Advice: where the system cannot, nothing happens and
// the pages come at their first write as usual.
void Populate(void *begin, size_t bytes) noexcept;

// std::memcpy(destination, source, bytes) for a destination that is not read again soon: the
// ranges must not overlap. The stores go straight to memory where the processor has such
// stores (x86-64), without first reading into the cache the lines they overwrite, which
// takes a third off the memory traffic of a large copy (64 MiB: 4.2 ms against memcpy's 8 ms on
// the machine measured, where glibc's memcpy streams only from 180 MiB on, having counted 256
// MiB of shared cache). The bytes are visible to every thread once it returns.
void StreamCopy(void *destination, const void *source, size_t bytes) noexcept;

// std::memcpy below kSplitBytes; from there on StreamCopy, split across helper threads.
void Copy(void *destination, const void *source, size_t bytes) noexcept;

}  // namespace tavrel::memory
