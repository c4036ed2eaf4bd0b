// A process's memory without slots, for a test build of tavrel.exe: every block from the C
// runtime's heap, as the program would allocate without its policy. The wine preset's console
// rows compare the program as it ships with this one in the same address space.
#include <cstdint>

#include "allocator/windows/process_memory.h"
#include "allocator/windows/runtime_heap.h"
#include "allocator/windows/system_virtual_memory.h"

namespace tavrel::allocator {

namespace {

// No slot, and no block small enough for one.
constexpr SlotLayout kNoSlots{SIZE_MAX, 0, 0};
constexpr Heap kHeap{runtimeAllocate, runtimeRelease};

SystemVirtualMemory systemMemory(size_t{64} << 10);
LargeBlockSlots slots(systemMemory, kNoSlots);

}  // namespace

LargeBlockSlots &processSlots() noexcept {
    return slots;
}

const Heap &processHeap() noexcept {
    return kHeap;
}

}  // namespace tavrel::allocator
