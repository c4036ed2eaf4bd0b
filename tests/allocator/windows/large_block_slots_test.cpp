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

using tavrel::allocator::allocateBlock;
using tavrel::allocator::freeBlock;
using tavrel::allocator::LargeBlockSlots;
using tavrel::allocator::SlotLayout;
using tavrel::test::countingHeap;
using tavrel::test::countingHeapCounts;
using tavrel::test::fillPattern;
using tavrel::test::holdsPattern;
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

void nothing(ScriptedVirtualMemory &) {}
void refuseReservation(ScriptedVirtualMemory &memory) {
    memory.refuseReserve = true;
}
void refuseCommit(ScriptedVirtualMemory &memory) {
    memory.refuseCommit = true;
}

const RoutingRow kRoutingRows[] = {
    {"the smallest slot block", nothing, 0, 256 * kKiB, true},
    {"the largest block a slot holds", nothing, 0, kLargestBlock, true},
    {"below the smallest slot block", nothing, 0, 256 * kKiB - 1, false},
    {"larger than a slot holds", nothing, 0, kLargestBlock + 1, false},
    {"every slot in use", nothing, 2, 1 * kMiB, false},
    {"reservation refused", refuseReservation, 0, 1 * kMiB, false},
    {"commit refused", refuseCommit, 0, 1 * kMiB, false},
};

}  // namespace

MINIMAL_TEST(EachBlockComesFromASlotOrFallsBackToTheHeap) {
    for (const RoutingRow &row : kRoutingRows) {
        std::printf("  row: %s\n", row.name);
        ScriptedVirtualMemory memory;
        LargeBlockSlots slots(memory, kLayout);
        MINIMAL_CHECK(slots.largestBlockBytes() == kLargestBlock);
        std::vector<void *> held;
        for (size_t i = 0; i < row.heldBlocks; ++i) {
            held.push_back(allocateBlock(slots, countingHeap(), 1 * kMiB));
            MINIMAL_CHECK(slots.owns(held.back()));
        }
        row.prepare(memory);
        countingHeapCounts() = {};
        const size_t inUseBefore = slots.blocksInUse();

        void *block = allocateBlock(slots, countingHeap(), row.bytes);
        MINIMAL_CHECK(block != nullptr);
        if (block == nullptr) {
            continue;
        }
        MINIMAL_CHECK(slots.owns(block) == row.fromSlot);
        MINIMAL_CHECK(countingHeapCounts().allocations == (row.fromSlot ? 0 : 1));
        fillPattern(block, row.bytes, 7);
        MINIMAL_CHECK(holdsPattern(block, row.bytes, 7));

        freeBlock(slots, countingHeap(), block);
        MINIMAL_CHECK(countingHeapCounts().releases == (row.fromSlot ? 0 : 1));
        MINIMAL_CHECK(slots.blocksInUse() == inUseBefore);
        for (void *h : held) {
            freeBlock(slots, countingHeap(), h);
        }
        MINIMAL_CHECK(slots.blocksInUse() == 0);
    }
}

// A refused reservation is not asked for again: the heap serves every large block from then on.
MINIMAL_TEST(ARefusedReservationIsNotRetried) {
    ScriptedVirtualMemory memory;
    memory.refuseReserve = true;
    LargeBlockSlots slots(memory, kLayout);
    for (int i = 0; i < 3; ++i) {
        void *block = allocateBlock(slots, countingHeap(), 1 * kMiB);
        MINIMAL_CHECK(block != nullptr && !slots.owns(block));
        freeBlock(slots, countingHeap(), block);
    }
    MINIMAL_CHECK(memory.reserves == 1);
    MINIMAL_CHECK(countingHeapCounts().releases == 3);
}

// A slot whose commit was refused is still free, and serves the next block once memory allows.
MINIMAL_TEST(ASlotWhoseCommitWasRefusedServesLater) {
    ScriptedVirtualMemory memory;
    LargeBlockSlots slots(memory, kLayout);
    memory.refuseCommit = true;
    void *refused = allocateBlock(slots, countingHeap(), 1 * kMiB);
    MINIMAL_CHECK(!slots.owns(refused));
    memory.refuseCommit = false;
    void *a = allocateBlock(slots, countingHeap(), 1 * kMiB);
    void *b = allocateBlock(slots, countingHeap(), 1 * kMiB);
    MINIMAL_CHECK(slots.owns(a) && slots.owns(b) && a != b);
    freeBlock(slots, countingHeap(), refused);
    freeBlock(slots, countingHeap(), a);
    freeBlock(slots, countingHeap(), b);
    MINIMAL_CHECK(slots.blocksInUse() == 0);
}

// The client's way of gathering a body: a new array of the old one plus a chunk, the old one
// copied in and freed. The two arrays alternate between two slots that keep their pages, so
// nothing is given back and each page is committed once per slot.
MINIMAL_TEST(AGrowingBodyCommitsEachPageOnce) {
    ScriptedVirtualMemory memory;
    LargeBlockSlots slots(memory, kLayout);
    constexpr size_t kChunk = 8 * kKiB + 1;
    size_t size = 256 * kKiB;
    char *body = static_cast<char *>(allocateBlock(slots, countingHeap(), size));
    fillPattern(body, size, 3);
    size_t previous = 0;
    bool copiesHeld = true;
    while (size + kChunk <= kLargestBlock) {
        char *joined = static_cast<char *>(allocateBlock(slots, countingHeap(), size + kChunk));
        std::memcpy(joined, body, size);
        fillPattern(joined + size, kChunk, 5);
        copiesHeld = copiesHeld && holdsPattern(joined, size > 256 * kKiB ? 256 * kKiB : size, 3);
        freeBlock(slots, countingHeap(), body);
        body = joined;
        previous = size;
        size += kChunk;
    }
    MINIMAL_CHECK(copiesHeld);
    MINIMAL_CHECK(countingHeapCounts().allocations == 0);
    MINIMAL_CHECK(memory.decommits == 0);
    // Committed: the last array and the one before it, each up to the end of its last page
    // (the second slot's after its stagger): nothing committed twice.
    const size_t arrays = size + previous;
    const size_t slack = 2 * LargeBlockSlots::kPageBytes + LargeBlockSlots::kStaggerBytes;
    MINIMAL_CHECK(memory.committedBytes >= arrays && memory.committedBytes <= arrays + slack);
    MINIMAL_CHECK(slots.committedBytes() == memory.committedBytes);
    freeBlock(slots, countingHeap(), body);
}

// A body that outgrows the slots goes on in the heap, and the slots retire: at the first block
// too large for a slot every free slot gives its range back, the slot of the last array the
// slots could hold gives its own back once that array is freed, and no block comes from the
// slots again, so that the heap has all the address space it would have alone.
MINIMAL_TEST(ABodyThatOutgrowsTheSlotsGivesTheirRangesBack) {
    ScriptedVirtualMemory memory;
    LargeBlockSlots slots(memory, kLayout);
    // Both slots reserved, the first one's block freed and kept.
    void *kept = allocateBlock(slots, countingHeap(), 1 * kMiB);
    void *inSlot = allocateBlock(slots, countingHeap(), kLargestBlock);
    freeBlock(slots, countingHeap(), kept);
    MINIMAL_CHECK(slots.owns(inSlot) && memory.reservedBytes == 2 * kLayout.slotBytes);

    void *next = allocateBlock(slots, countingHeap(), kLargestBlock + 1);
    MINIMAL_CHECK(next != nullptr && !slots.owns(next));
    MINIMAL_CHECK(slots.owns(inSlot) && memory.reservedBytes == kLayout.slotBytes);
    freeBlock(slots, countingHeap(), inSlot);
    MINIMAL_CHECK(memory.reservedBytes == 0 && memory.releases == 2);
    MINIMAL_CHECK(slots.committedBytes() == 0);
    MINIMAL_CHECK(memory.decommittedBytes == memory.committedBytes);

    void *small = allocateBlock(slots, countingHeap(), 1 * kMiB);
    MINIMAL_CHECK(small != nullptr && !slots.owns(small));
    MINIMAL_CHECK(memory.reserves == 2);
    freeBlock(slots, countingHeap(), next);
    freeBlock(slots, countingHeap(), small);
    MINIMAL_CHECK(countingHeapCounts().allocations == 2 && countingHeapCounts().releases == 2);
}

// A heap that refuses a block while the slots hold ranges gets their address space: the slots
// retire, every free slot gives its range back at once, a slot in use all of its range beyond
// its block, and the heap is asked again; the slot in use keeps its block, and gives the rest
// of its range back when the block is freed.
MINIMAL_TEST(AHeapThatRefusesIsAskedAgainWithTheSlotsRanges) {
    ScriptedVirtualMemory memory;
    LargeBlockSlots slots(memory, kLayout);
    void *held = allocateBlock(slots, countingHeap(), 1 * kMiB);
    void *freed = allocateBlock(slots, countingHeap(), 1 * kMiB);
    freeBlock(slots, countingHeap(), freed);
    MINIMAL_CHECK(memory.reservedBytes == 2 * kLayout.slotBytes);

    countingHeapCounts().refuseNext = 1;
    void *block = allocateBlock(slots, countingHeap(), 100);
    MINIMAL_CHECK(block != nullptr && !slots.owns(block));
    MINIMAL_CHECK(countingHeapCounts().refusals == 1 && countingHeapCounts().allocations == 1);
    MINIMAL_CHECK(slots.owns(held) && memory.reservedBytes == 1 * kMiB && memory.trims == 1);
    fillPattern(held, 1 * kMiB, 9);
    MINIMAL_CHECK(holdsPattern(held, 1 * kMiB, 9));
    freeBlock(slots, countingHeap(), held);
    MINIMAL_CHECK(memory.reservedBytes == 0 && slots.blocksInUse() == 0);

    // Refused again, with no range left to give: null, and the heap asked once.
    countingHeapCounts().refuseNext = 2;
    MINIMAL_CHECK(allocateBlock(slots, countingHeap(), 100) == nullptr);
    MINIMAL_CHECK(countingHeapCounts().refuseNext == 1);
    countingHeapCounts().refuseNext = 0;
    freeBlock(slots, countingHeap(), block);
}

// A slot's range is what its block needs and a quarter more, in whole granules of the memory,
// not a slot's whole size; a larger block for a slot whose range cannot grow moves the slot to
// a range of its own.
bool rangeFits(size_t reserved, size_t blockEnd) {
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
    memory.scriptedGranuleBytes = 64 * kKiB;
    LargeBlockSlots slots(memory, kLayout);
    void *first = allocateBlock(slots, countingHeap(), 1 * kMiB);
    MINIMAL_CHECK(slots.owns(first) && rangeFits(memory.reservedBytes, 1 * kMiB));
    const size_t firstRange = memory.reservedBytes;
    // The second slot's block starts one stagger in.
    void *second = allocateBlock(slots, countingHeap(), 1 * kMiB);
    const size_t secondEnd = LargeBlockSlots::kStaggerBytes + 1 * kMiB;
    MINIMAL_CHECK(slots.owns(second) && rangeFits(memory.reservedBytes - firstRange, secondEnd));
    const size_t secondRange = memory.reservedBytes - firstRange;
    freeBlock(slots, countingHeap(), first);
    void *larger = allocateBlock(slots, countingHeap(), 2 * kMiB);
    MINIMAL_CHECK(slots.owns(larger) && !slots.owns(first) && memory.releases == 1);
    MINIMAL_CHECK(rangeFits(memory.reservedBytes - secondRange, 2 * kMiB));
    fillPattern(larger, 2 * kMiB, 4);
    MINIMAL_CHECK(holdsPattern(larger, 2 * kMiB, 4));
    freeBlock(slots, countingHeap(), larger);
    freeBlock(slots, countingHeap(), second);
    MINIMAL_CHECK(slots.blocksInUse() == 0 && countingHeapCounts().allocations == 0);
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
        void *smaller = allocateBlock(slots, countingHeap(), 1 * kMiB);
        void *larger = allocateBlock(slots, countingHeap(), 3 * kMiB);
        MINIMAL_CHECK(slots.owns(smaller) && slots.owns(larger));
        freeBlock(slots, countingHeap(), row.smallerFirst ? smaller : larger);
        MINIMAL_CHECK(memory.decommits == 0);
        freeBlock(slots, countingHeap(), row.smallerFirst ? larger : smaller);
        MINIMAL_CHECK(memory.decommits == 1 && memory.decommittedBytes == 1 * kMiB);
        // The larger block's pages (in the second slot, after its stagger).
        MINIMAL_CHECK(slots.committedBytes() == memory.committedBytes - memory.decommittedBytes);
        MINIMAL_CHECK(slots.committedBytes() >= 3 * kMiB &&
                      slots.committedBytes() <= 3 * kMiB + 2 * LargeBlockSlots::kPageBytes);

        const int commitsBefore = memory.commits;
        void *next = allocateBlock(slots, countingHeap(), 2 * kMiB);
        MINIMAL_CHECK(next == larger);
        MINIMAL_CHECK(memory.commits == commitsBefore);
        freeBlock(slots, countingHeap(), next);
    }
}

// Blocks of different slots differ in their offsets within a page, so that copying one into
// another never loads and stores at the same low address bits.
MINIMAL_TEST(TheSlotsBlocksDifferInTheirPageOffsets) {
    ScriptedVirtualMemory memory;
    LargeBlockSlots slots(memory, kLayout);
    char *first = static_cast<char *>(allocateBlock(slots, countingHeap(), 1 * kMiB));
    char *second = static_cast<char *>(allocateBlock(slots, countingHeap(), 1 * kMiB));
    MINIMAL_CHECK(slots.owns(first) && slots.owns(second));
    const uintptr_t page = LargeBlockSlots::kPageBytes;
    MINIMAL_CHECK(reinterpret_cast<uintptr_t>(first) % page !=
                  reinterpret_cast<uintptr_t>(second) % page);
    fillPattern(first, 1 * kMiB, 1);
    fillPattern(second, 1 * kMiB, 2);
    MINIMAL_CHECK(holdsPattern(first, 1 * kMiB, 1) && holdsPattern(second, 1 * kMiB, 2));
    freeBlock(slots, countingHeap(), first);
    freeBlock(slots, countingHeap(), second);
}
