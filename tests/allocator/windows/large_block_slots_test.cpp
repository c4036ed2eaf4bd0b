// The slots on scripted virtual memory, through the routing that operator new uses: which
// blocks they serve, what they keep committed, and every way a block falls back to the heap.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "allocator/windows/block_routing.h"
#include "allocator/windows/large_block_slots.h"
#include "block_pattern.h"
#include "minimal_runner/minimal_runner.h"
#include "windows_allocator/counting_heap.h"
#include "windows_allocator/scripted_virtual_memory.h"

namespace {

using tavrel::allocator::AllocateBlock;
using tavrel::allocator::FreeBlock;
using tavrel::allocator::LargeBlockSlots;
using tavrel::allocator::SlotLayout;
using tavrel::test::CountingHeap;
using tavrel::test::CountingHeapCounts;
using tavrel::test::FillPattern;
using tavrel::test::HoldsPattern;
using tavrel::test::ScriptedVirtualMemory;

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;
constexpr SlotLayout kLayout{256 * kKiB, 4 * kMiB, 2};
// The second slot's block starts one stagger into its slot.
constexpr size_t kLargestBlock = 4 * kMiB - LargeBlockSlots::kStaggerBytes;

struct RoutingRow {
    const char *name;
    void (*prepare)(ScriptedVirtualMemory &memory);
    size_t heldBlocks;  // blocks of 1 MiB taken from the slots first
    size_t bytes;
    bool fromSlot;
};

void Nothing(ScriptedVirtualMemory &) {}
void RefuseReservation(ScriptedVirtualMemory &memory) {
    memory.refuseReserve = true;
}
void RefuseCommit(ScriptedVirtualMemory &memory) {
    memory.refuseCommit = true;
}

const RoutingRow kRoutingRows[] = {
    {"the smallest slot block", Nothing, 0, 256 * kKiB, true},
    {"the largest block a slot holds", Nothing, 0, kLargestBlock, true},
    {"below the smallest slot block", Nothing, 0, 256 * kKiB - 1, false},
    {"larger than a slot holds", Nothing, 0, kLargestBlock + 1, false},
    {"every slot in use", Nothing, 2, 1 * kMiB, false},
    {"reservation refused", RefuseReservation, 0, 1 * kMiB, false},
    {"commit refused", RefuseCommit, 0, 1 * kMiB, false},
};

}  // namespace

MINIMAL_TEST(EachBlockComesFromASlotOrFallsBackToTheHeap) {
    for (const RoutingRow &row : kRoutingRows) {
        std::printf("  row: %s\n", row.name);
        ScriptedVirtualMemory memory;
        LargeBlockSlots slots(memory, kLayout);
        MINIMAL_CHECK(slots.LargestBlockBytes() == kLargestBlock);
        std::vector<void *> held;
        for (size_t i = 0; i < row.heldBlocks; ++i) {
            held.push_back(AllocateBlock(slots, CountingHeap(), 1 * kMiB));
            MINIMAL_CHECK(slots.Owns(held.back()));
        }
        row.prepare(memory);
        CountingHeapCounts() = {};
        const size_t inUseBefore = slots.BlocksInUse();

        void *block = AllocateBlock(slots, CountingHeap(), row.bytes);
        MINIMAL_CHECK(block != nullptr);
        if (block == nullptr) {
            continue;
        }
        MINIMAL_CHECK(slots.Owns(block) == row.fromSlot);
        MINIMAL_CHECK(CountingHeapCounts().allocations == (row.fromSlot ? 0 : 1));
        FillPattern(block, row.bytes, 7);
        MINIMAL_CHECK(HoldsPattern(block, row.bytes, 7));

        FreeBlock(slots, CountingHeap(), block);
        MINIMAL_CHECK(CountingHeapCounts().releases == (row.fromSlot ? 0 : 1));
        MINIMAL_CHECK(slots.BlocksInUse() == inUseBefore);
        for (void *h : held) {
            FreeBlock(slots, CountingHeap(), h);
        }
        MINIMAL_CHECK(slots.BlocksInUse() == 0);
    }
}

// A refused reservation is not asked for again: the heap serves every large block from then on.
MINIMAL_TEST(ARefusedReservationIsNotRetried) {
    ScriptedVirtualMemory memory;
    memory.refuseReserve = true;
    LargeBlockSlots slots(memory, kLayout);
    for (int i = 0; i < 3; ++i) {
        void *block = AllocateBlock(slots, CountingHeap(), 1 * kMiB);
        MINIMAL_CHECK(block != nullptr && !slots.Owns(block));
        FreeBlock(slots, CountingHeap(), block);
    }
    MINIMAL_CHECK(memory.reserves == 1);
    MINIMAL_CHECK(CountingHeapCounts().releases == 3);
}

// A slot whose commit was refused is still free, and serves the next block once memory allows.
MINIMAL_TEST(ASlotWhoseCommitWasRefusedServesLater) {
    ScriptedVirtualMemory memory;
    LargeBlockSlots slots(memory, kLayout);
    memory.refuseCommit = true;
    void *refused = AllocateBlock(slots, CountingHeap(), 1 * kMiB);
    MINIMAL_CHECK(!slots.Owns(refused));
    memory.refuseCommit = false;
    void *a = AllocateBlock(slots, CountingHeap(), 1 * kMiB);
    void *b = AllocateBlock(slots, CountingHeap(), 1 * kMiB);
    MINIMAL_CHECK(slots.Owns(a) && slots.Owns(b) && a != b);
    FreeBlock(slots, CountingHeap(), refused);
    FreeBlock(slots, CountingHeap(), a);
    FreeBlock(slots, CountingHeap(), b);
    MINIMAL_CHECK(slots.BlocksInUse() == 0);
}

// The client's way of gathering a body: a new array of the old one plus a chunk, the old one
// copied in and freed. The two arrays alternate between two slots that keep their pages, so
// nothing is given back and each page is committed once per slot.
MINIMAL_TEST(AGrowingBodyCommitsEachPageOnce) {
    ScriptedVirtualMemory memory;
    LargeBlockSlots slots(memory, kLayout);
    constexpr size_t kChunk = 8 * kKiB + 1;
    size_t size = 256 * kKiB;
    char *body = static_cast<char *>(AllocateBlock(slots, CountingHeap(), size));
    FillPattern(body, size, 3);
    size_t previous = 0;
    bool copiesHeld = true;
    while (size + kChunk <= kLargestBlock) {
        char *joined = static_cast<char *>(AllocateBlock(slots, CountingHeap(), size + kChunk));
        std::memcpy(joined, body, size);
        FillPattern(joined + size, kChunk, 5);
        copiesHeld = copiesHeld && HoldsPattern(joined, size > 256 * kKiB ? 256 * kKiB : size, 3);
        FreeBlock(slots, CountingHeap(), body);
        body = joined;
        previous = size;
        size += kChunk;
    }
    MINIMAL_CHECK(copiesHeld);
    MINIMAL_CHECK(CountingHeapCounts().allocations == 0);
    MINIMAL_CHECK(memory.decommits == 0);
    // Committed: the last array and the one before it, each up to the end of its last page
    // (the second slot's after its stagger): nothing committed twice.
    const size_t arrays = size + previous;
    const size_t slack = 2 * LargeBlockSlots::kPageBytes + LargeBlockSlots::kStaggerBytes;
    MINIMAL_CHECK(memory.committedBytes >= arrays && memory.committedBytes <= arrays + slack);
    MINIMAL_CHECK(slots.CommittedBytes() == memory.committedBytes);
    FreeBlock(slots, CountingHeap(), body);
}

// A body that outgrows the slots goes on in the heap, and the slots retire: at the first block
// too large for a slot every free slot gives its range back, the slot of the last array the
// slots could hold gives its own back once that array is freed, and no block comes from the
// slots again, so that the heap has all the address space it would have alone.
MINIMAL_TEST(ABodyThatOutgrowsTheSlotsGivesTheirRangesBack) {
    ScriptedVirtualMemory memory;
    LargeBlockSlots slots(memory, kLayout);
    // Both slots reserved, the first one's block freed and kept.
    void *kept = AllocateBlock(slots, CountingHeap(), 1 * kMiB);
    void *inSlot = AllocateBlock(slots, CountingHeap(), kLargestBlock);
    FreeBlock(slots, CountingHeap(), kept);
    MINIMAL_CHECK(slots.Owns(inSlot) && memory.reservedBytes == 2 * kLayout.slotBytes);

    void *next = AllocateBlock(slots, CountingHeap(), kLargestBlock + 1);
    MINIMAL_CHECK(next != nullptr && !slots.Owns(next));
    MINIMAL_CHECK(slots.Owns(inSlot) && memory.reservedBytes == kLayout.slotBytes);
    FreeBlock(slots, CountingHeap(), inSlot);
    MINIMAL_CHECK(memory.reservedBytes == 0 && memory.releases == 2);
    MINIMAL_CHECK(slots.CommittedBytes() == 0);
    MINIMAL_CHECK(memory.decommittedBytes == memory.committedBytes);

    void *small = AllocateBlock(slots, CountingHeap(), 1 * kMiB);
    MINIMAL_CHECK(small != nullptr && !slots.Owns(small));
    MINIMAL_CHECK(memory.reserves == 2);
    FreeBlock(slots, CountingHeap(), next);
    FreeBlock(slots, CountingHeap(), small);
    MINIMAL_CHECK(CountingHeapCounts().allocations == 2 && CountingHeapCounts().releases == 2);
}

// A heap that refuses a block while the slots hold ranges gets their address space: the slots
// retire, every free slot gives its range back at once, a slot in use all of its range beyond
// its block, and the heap is asked again; the slot in use keeps its block, and gives the rest
// of its range back when the block is freed.
MINIMAL_TEST(AHeapThatRefusesIsAskedAgainWithTheSlotsRanges) {
    ScriptedVirtualMemory memory;
    LargeBlockSlots slots(memory, kLayout);
    void *held = AllocateBlock(slots, CountingHeap(), 1 * kMiB);
    void *freed = AllocateBlock(slots, CountingHeap(), 1 * kMiB);
    FreeBlock(slots, CountingHeap(), freed);
    MINIMAL_CHECK(memory.reservedBytes == 2 * kLayout.slotBytes);

    CountingHeapCounts().refuseNext = 1;
    void *block = AllocateBlock(slots, CountingHeap(), 100);
    MINIMAL_CHECK(block != nullptr && !slots.Owns(block));
    MINIMAL_CHECK(CountingHeapCounts().refusals == 1 && CountingHeapCounts().allocations == 1);
    MINIMAL_CHECK(slots.Owns(held) && memory.reservedBytes == 1 * kMiB && memory.trims == 1);
    FillPattern(held, 1 * kMiB, 9);
    MINIMAL_CHECK(HoldsPattern(held, 1 * kMiB, 9));
    FreeBlock(slots, CountingHeap(), held);
    MINIMAL_CHECK(memory.reservedBytes == 0 && slots.BlocksInUse() == 0);

    // Refused again, with no range left to give: null, and the heap asked once.
    CountingHeapCounts().refuseNext = 2;
    MINIMAL_CHECK(AllocateBlock(slots, CountingHeap(), 100) == nullptr);
    MINIMAL_CHECK(CountingHeapCounts().refuseNext == 1);
    CountingHeapCounts().refuseNext = 0;
    FreeBlock(slots, CountingHeap(), block);
}

// A slot's range is what its block needs and a quarter more, in whole granules of the memory,
// not a slot's whole size; a larger block for a slot whose range cannot grow moves the slot to
// a range of its own.
bool RangeFits(size_t reserved, size_t blockEnd) {
    const size_t granule = 64 * kKiB;
    const size_t inPages = blockEnd + LargeBlockSlots::kPageBytes;
    const bool fits = reserved >= blockEnd && reserved <= inPages + inPages / 4 + granule;
    if (!fits) {
        std::printf("  %zu bytes reserved for a block ending at %zu\n", reserved, blockEnd);
    }
    return fits;
}

MINIMAL_TEST(ASlotReservesWhatItsBlockNeedsInGranules) {
    ScriptedVirtualMemory memory;
    memory.granuleBytes = 64 * kKiB;
    LargeBlockSlots slots(memory, kLayout);
    void *first = AllocateBlock(slots, CountingHeap(), 1 * kMiB);
    MINIMAL_CHECK(slots.Owns(first) && RangeFits(memory.reservedBytes, 1 * kMiB));
    const size_t firstRange = memory.reservedBytes;
    // The second slot's block starts one stagger in.
    void *second = AllocateBlock(slots, CountingHeap(), 1 * kMiB);
    const size_t secondEnd = LargeBlockSlots::kStaggerBytes + 1 * kMiB;
    MINIMAL_CHECK(slots.Owns(second) && RangeFits(memory.reservedBytes - firstRange, secondEnd));
    const size_t secondRange = memory.reservedBytes - firstRange;
    FreeBlock(slots, CountingHeap(), first);
    void *larger = AllocateBlock(slots, CountingHeap(), 2 * kMiB);
    MINIMAL_CHECK(slots.Owns(larger) && !slots.Owns(first) && memory.releases == 1);
    MINIMAL_CHECK(RangeFits(memory.reservedBytes - secondRange, 2 * kMiB));
    FillPattern(larger, 2 * kMiB, 4);
    MINIMAL_CHECK(HoldsPattern(larger, 2 * kMiB, 4));
    FreeBlock(slots, CountingHeap(), larger);
    FreeBlock(slots, CountingHeap(), second);
    MINIMAL_CHECK(slots.BlocksInUse() == 0 && CountingHeapCounts().allocations == 0);
}

struct FreeOrderRow {
    const char *name;
    bool smallerFirst;
};

const FreeOrderRow kFreeOrders[] = {{"smaller freed first", true}, {"larger freed first", false}};

// Two free slots: the smaller gives its memory back, the larger keeps it for the next block.
MINIMAL_TEST(OnlyTheLargestFreeSlotStaysCommitted) {
    for (const FreeOrderRow &row : kFreeOrders) {
        std::printf("  row: %s\n", row.name);
        ScriptedVirtualMemory memory;
        LargeBlockSlots slots(memory, kLayout);
        void *smaller = AllocateBlock(slots, CountingHeap(), 1 * kMiB);
        void *larger = AllocateBlock(slots, CountingHeap(), 3 * kMiB);
        MINIMAL_CHECK(slots.Owns(smaller) && slots.Owns(larger));
        FreeBlock(slots, CountingHeap(), row.smallerFirst ? smaller : larger);
        MINIMAL_CHECK(memory.decommits == 0);
        FreeBlock(slots, CountingHeap(), row.smallerFirst ? larger : smaller);
        MINIMAL_CHECK(memory.decommits == 1 && memory.decommittedBytes == 1 * kMiB);
        // The larger block's pages (in the second slot, after its stagger).
        MINIMAL_CHECK(slots.CommittedBytes() == memory.committedBytes - memory.decommittedBytes);
        MINIMAL_CHECK(slots.CommittedBytes() >= 3 * kMiB &&
                      slots.CommittedBytes() <= 3 * kMiB + 2 * LargeBlockSlots::kPageBytes);

        const int commitsBefore = memory.commits;
        void *next = AllocateBlock(slots, CountingHeap(), 2 * kMiB);
        MINIMAL_CHECK(next == larger);
        MINIMAL_CHECK(memory.commits == commitsBefore);
        FreeBlock(slots, CountingHeap(), next);
    }
}

// Blocks of different slots differ in their offsets within a page, so that copying one into
// another never loads and stores at the same low address bits.
MINIMAL_TEST(TheSlotsBlocksDifferInTheirPageOffsets) {
    ScriptedVirtualMemory memory;
    LargeBlockSlots slots(memory, kLayout);
    char *first = static_cast<char *>(AllocateBlock(slots, CountingHeap(), 1 * kMiB));
    char *second = static_cast<char *>(AllocateBlock(slots, CountingHeap(), 1 * kMiB));
    MINIMAL_CHECK(slots.Owns(first) && slots.Owns(second));
    const uintptr_t page = LargeBlockSlots::kPageBytes;
    MINIMAL_CHECK(reinterpret_cast<uintptr_t>(first) % page !=
                  reinterpret_cast<uintptr_t>(second) % page);
    FillPattern(first, 1 * kMiB, 1);
    FillPattern(second, 1 * kMiB, 2);
    MINIMAL_CHECK(HoldsPattern(first, 1 * kMiB, 1) && HoldsPattern(second, 1 * kMiB, 2));
    FreeBlock(slots, CountingHeap(), first);
    FreeBlock(slots, CountingHeap(), second);
}
