// Large blocks from a few slots of reserved address space, each committing pages as its block
// needs them and keeping them when its block is freed.
//
// The client copies the whole body on every read, as its data model requires: a body gathered
// by reallocation makes a new array of the whole body for every chunk, copies the old one into
// it and frees the old one, which is quadratic in the body on a WinHTTP that hands over small
// batches (Wine's: 8 KiB a notification). The system's heap serves such large blocks from fresh
// virtual memory and gives it back when they are freed, so every array of the ping-pong faults
// in (and the system zeroes) each of its pages again. Here the two arrays alternate between two
// slots whose pages stay committed, so each page is faulted in once.
//
// The block of slot i starts i * kStaggerBytes into the slot, so that no two slots' blocks
// share their offsets within a page nor the page bits above them: copying one array into the
// next then never loads from and stores to addresses equal in their low bits, where a load can
// wait on an unrelated store and both arrays compete for the same cache sets. Under Wine the
// copying between blocks at the start of their slots was slower than between staggered blocks
// or the heap's (bench/wine/README.md).
//
// Only the largest free slot stays committed: when a second slot becomes free, the smaller of
// the two gives its memory back. The memory committed is then what is in use plus at most one
// free block, which the next large block reuses, as the ping-pong always does: the peak stays
// where the heap's would be. On Windows committed memory counts against the system's commit
// charge whether or not it is touched, and a reservation is address space only.
//
// Each slot reserves its own range when it first serves a block, so that one range can be given
// back without the others, and only as much of it as its block needs and a quarter more, in
// whole granules of the memory (at most slotBytes): a larger block later grows the range in
// place, or, when the addresses behind it are taken, moves the slot to a new range without its
// pages (they go back with the old range); a growing body's slot thus moves once for every
// quarter the body grows by. The ranges are address space that the heap cannot use, which
// counts in a 32-bit process: sized to their blocks, they take about the room the heap's own
// blocks would.
//
// The slots also give them back when the heap may need the room: they retire, for good, when a
// block too large for a slot is asked for (it comes from a body that has outgrown them: its
// arrays come from the heap from then on, and nothing would reuse the slots), and when the heap
// refuses a block while they still hold ranges (block_routing.h then asks it again). Every free
// slot gives its range back at once; a slot in use gives back at once what its memory can of
// its range beyond its block's pages (on the system's, all but the last granule's remainder:
// system_virtual_memory.h; a range of one granule, none of it), and the rest when its block is
// freed. The heap then lacks no more than it would alone but for those remainders. Retired
// slots serve no new block.
//
// Anything the slots do not serve comes back as null, and the caller takes it to the heap
// (block_routing.h): a block smaller than the layout's smallest or larger than a slot holds,
// every slot in use, retired slots, a refused reservation (no slot reserves after one) or a
// refused commit. Thread-safe: one SRWLOCK guards the slots; a block may be freed on any thread.
//
// The process's layout (the smallest block, the slots' size and number, the granule, for x64
// and x86) and its reasons are in process_memory.cpp.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "allocator/windows/virtual_memory.h"

namespace tavrel::allocator {

struct SlotLayout {
    size_t smallestBlockBytes;  // smaller blocks are left to the heap
    size_t slotBytes;           // the address space of each slot; a multiple of kPageBytes
    size_t slotCount;           // at most LargeBlockSlots::kMaxSlots
};

class LargeBlockSlots {
  public:
    static constexpr size_t kMaxSlots = 8;
    // Commits are made in whole pages; every slot starts on a page.
    static constexpr size_t kPageBytes = 4096;
    // How much further into its slot each slot's block starts than the one before: a page and
    // a cache line.
    static constexpr size_t kStaggerBytes = kPageBytes + 64;
    static_assert(kPageBytes % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0 &&
                      kStaggerBytes % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0,
                  "a slot's block must be aligned as operator new's are");

    // Usable for constant initialization: the process's slots exist before any code runs.
    constexpr LargeBlockSlots(VirtualMemory &memory, SlotLayout layout) noexcept
        : memory_(&memory), layout_(layout) {}
    LargeBlockSlots(const LargeBlockSlots &) = delete;
    LargeBlockSlots &operator=(const LargeBlockSlots &) = delete;

    // A block of at least `bytes` from a slot, or null when the slots do not serve it. A block
    // larger than a slot holds retires the slots.
    void *allocate(size_t bytes) noexcept;
    // Frees `block` and returns true when it came from allocate; false for any other pointer.
    bool free(void *block) noexcept;
    bool owns(const void *block) const noexcept;
    // Serves no new block from now on, gives back the range of every free slot at once, of every
    // other what lies beyond its block at once and the rest when its block is freed. True when
    // address space was given back now.
    bool retire() noexcept;
    // The largest block the slots serve (every slot holds one this large).
    size_t largestBlockBytes() const noexcept;

    // Observations for tests and benchmarks.
    size_t committedBytes() const noexcept;  // in use and kept
    size_t blocksInUse() const noexcept;

  private:
    struct Slot {
        size_t committedBytes;
        size_t blockEnd;  // while in use: where its block ends, from the slot's start
        bool inUse;
    };

    // These run with the lock held exclusively.
    // Gives a free slot a range of at least `needed` bytes: the one it has, grown in place, or
    // a new one in whole granules of the memory, at most slotBytes.
    bool ensureRange(size_t index, size_t needed) noexcept;
    void releaseRange(size_t index) noexcept;
    // Gives back the range of a slot in use beyond its block; true when any was given back.
    bool trimToBlock(size_t index) noexcept;
    void keepOnlyLargestFreeSlotCommitted(size_t freed) noexcept;
    char *slotStart(size_t index) const noexcept;
    // The slot whose range holds `block`, or kMaxSlots.
    size_t slotOf(const void *block) const noexcept;
    static size_t blockOffset(size_t index) noexcept { return index * kStaggerBytes; }

    VirtualMemory *memory_;
    SlotLayout layout_;
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    bool reservationRefused_ = false;
    bool retired_ = false;
    // Each slot's range, null while it has none; written under the lock, read without it by
    // Owns. A range given back is cleared before the system releases it, and the heap can hand
    // out its addresses only after that, so no heap block is ever taken for a slot's.
    std::atomic<char *> bases_[kMaxSlots] = {};
    // The size of each slot's range; written under the lock, read by owns as bases_ is, and made
    // smaller before a trimmed range's end is given back.
    std::atomic<size_t> rangeBytes_[kMaxSlots] = {};
    Slot slots_[kMaxSlots] = {};
};

// A process's slots are never torn down: blocks freed during and after static destruction
// still find them.
static_assert(std::is_trivially_destructible_v<LargeBlockSlots>);

}  // namespace tavrel::allocator
