// The process's operator new in a 32-bit address space reserved down to one hole, as a process
// whose DLLs and heaps leave the heap one large hole finds it: the slots' ranges are room in
// that hole, and every block that the heap alone serves there must be served beside the slots
// too. The hole is measured by the heap alone first (the largest block it serves), then the
// same block is asked for with the slots in play. A 64-bit address space is too large to fill:
// there the cases say so and pass.
#include <cstdio>
#include <new>

#include "allocator/windows/process_memory.h"
#include "block_pattern.h"
#include "minimal_runner/minimal_runner.h"
#include "windows_allocator/one_hole.h"

namespace {

using tavrel::allocator::processHeap;
using tavrel::allocator::processSlots;

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kHoleBytes = 256 * kMiB;
// The process's layout (process_memory.cpp): slots of 32 MiB in a 32-bit process.
constexpr size_t kSlotBytes = 32 * kMiB;

tavrel::test::OneHole gOneHole;

// Prints first: the C runtime's output buffer is made before the heap has no room but the hole.
bool leaveOneHole() {
    std::printf("  a hole of %zu MiB\n", kHoleBytes / kMiB);
    return gOneHole.leave(kHoleBytes);
}

bool isA32BitProcess() {
    if (sizeof(void *) == 4) {
        return true;
    }
    std::printf("  a 64-bit address space is not filled: these rows are the 32-bit build's\n");
    return false;
}

// The largest block, in whole MiB, that the heap alone serves now, beside what is held.
size_t largestHeapBlock() {
    size_t low = 0;                       // served
    size_t high = kHoleBytes / kMiB + 1;  // not served
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        void *block = processHeap().allocate(middle * kMiB);
        if (block != nullptr) {
            processHeap().release(block);
            low = middle;
        } else {
            high = middle;
        }
    }
    std::printf("  the heap alone serves %zu MiB\n", low);
    return low * kMiB;
}

// Asks operator new for `bytes` and says whether it was served, touching its ends.
bool servedWithTheSlots(size_t bytes) {
    char *block = new (std::nothrow) char[bytes];
    if (block == nullptr) {
        std::printf("  %zu MiB not served with the slots\n", bytes / kMiB);
        return false;
    }
    block[0] = 1;
    block[bytes - 1] = 2;
    const bool held = block[0] == 1 && block[bytes - 1] == 2;
    delete[] block;
    return held;
}

}  // namespace

// A large block that the slots served and that was freed leaves its slot's pages and range;
// then a block that only the whole hole holds.
MINIMAL_TEST(TheHoleServesTheHeapsLargestBlockAfterASlotBlock) {
    if (!isA32BitProcess()) {
        return;
    }
    MINIMAL_CHECK(leaveOneHole());
    const size_t largest = largestHeapBlock();
    MINIMAL_CHECK(largest > kHoleBytes / 2);

    char *inSlot = new char[4 * kMiB];
    MINIMAL_CHECK(processSlots().owns(inSlot));
    tavrel::test::fillPattern(inSlot, 4 * kMiB, 5);
    MINIMAL_CHECK(tavrel::test::holdsPattern(inSlot, 4 * kMiB, 5));
    delete[] inSlot;
    MINIMAL_CHECK(servedWithTheSlots(largest));
    MINIMAL_CHECK(processSlots().blocksInUse() == 0);
}

// A body's last array in a slot while the next one, too large for a slot, is asked for: the
// heap gets the hole but for the range of the slot in use, which holds the array.
MINIMAL_TEST(TheHoleServesTheNextArrayBesideTheLastOneInASlot) {
    if (!isA32BitProcess()) {
        return;
    }
    MINIMAL_CHECK(leaveOneHole());
    constexpr size_t kLastArray = 30 * kMiB;
    void *heapArray = processHeap().allocate(kLastArray);
    MINIMAL_CHECK(heapArray != nullptr);
    const size_t largest = largestHeapBlock();
    processHeap().release(heapArray);
    MINIMAL_CHECK(largest > kHoleBytes / 2);

    char *inSlot = new char[kLastArray];
    MINIMAL_CHECK(processSlots().owns(inSlot));
    inSlot[kLastArray - 1] = 7;
    // The slot's range is all the heap misses: what it holds beyond the array.
    MINIMAL_CHECK(servedWithTheSlots(largest - (kSlotBytes - kLastArray)));
    MINIMAL_CHECK(inSlot[kLastArray - 1] == 7);
    delete[] inSlot;
    MINIMAL_CHECK(processSlots().blocksInUse() == 0 && processSlots().committedBytes() == 0);
}

// The end of a body: its last array and its narrow copy in two slots, then the wide copy. The
// heap must have the hole but for those two blocks (and a granule each for the slots' ranges),
// as it would alone: not two whole slots' ranges beside blocks far smaller.
MINIMAL_TEST(TheHoleServesTheHeapBesideTwoBlocksInSlots) {
    if (!isA32BitProcess()) {
        return;
    }
    MINIMAL_CHECK(leaveOneHole());
    const size_t largest = largestHeapBlock();
    MINIMAL_CHECK(largest > kHoleBytes / 2);

    constexpr size_t kBody = 12 * kMiB;
    char *lastArray = new char[kBody];
    char *narrowCopy = new char[kBody];
    MINIMAL_CHECK(processSlots().owns(lastArray) && processSlots().owns(narrowCopy));
    lastArray[kBody - 1] = 3;
    narrowCopy[kBody - 1] = 4;
    MINIMAL_CHECK(servedWithTheSlots(largest - 2 * kBody - 4 * kMiB));
    MINIMAL_CHECK(lastArray[kBody - 1] == 3 && narrowCopy[kBody - 1] == 4);
    delete[] narrowCopy;
    delete[] lastArray;
    MINIMAL_CHECK(processSlots().blocksInUse() == 0);
}
