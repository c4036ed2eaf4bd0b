// A process's memory small enough to run out of, for a test build of tavrel.exe: large blocks
// only from four slots of 1 MiB, and a heap that refuses every block the slots would serve. A
// body of up to about 400 KiB fits (its last array, the narrow copy and the wide copy of twice
// its size); a larger one runs out while it is gathered, as any program does when the system's
// memory is exhausted.
#include "allocator/windows/process_memory.h"
#include "allocator/windows/runtime_heap.h"
#include "allocator/windows/system_virtual_memory.h"

namespace tavrel::allocator {

namespace {

constexpr SlotLayout kSmallLayout{size_t{256} << 10, size_t{1} << 20, 4};

void *heapAllocate(size_t bytes) {
    return bytes >= kSmallLayout.smallestBlockBytes ? nullptr : runtimeAllocate(bytes);
}

constexpr Heap kSmallHeap{heapAllocate, runtimeRelease};

SystemVirtualMemory systemMemory(kSmallLayout.slotBytes);
LargeBlockSlots slots(systemMemory, kSmallLayout);

}  // namespace

LargeBlockSlots &processSlots() noexcept {
    return slots;
}

const Heap &processHeap() noexcept {
    return kSmallHeap;
}

}  // namespace tavrel::allocator
