// tavrel.exe's memory: large blocks from four slots over the system's virtual memory, every
// other block from the C runtime's heap.
#include "allocator/windows/process_memory.h"

#include "allocator/windows/runtime_heap.h"
#include "allocator/windows/system_virtual_memory.h"

namespace tavrel::allocator {

namespace {

// Large blocks the heap serves from memory that it gives back to the system when they are
// freed, so that the next one faults in fresh pages (Windows' heap for its large blocks; Wine's
// from a smaller size than this on: bench/wine/README.md). From 256 KiB on the slots serve them:
// the body's arrays pass the smaller sizes in their first 32 reads of 8 KiB, and the few slots
// stay free for the large ones.
constexpr size_t kSmallestSlotBlock = size_t{256} << 10;

// Four slots: the two arrays of the ping-pong, and at the end of a body the narrow and the
// wide copy beside the last array. In a 64-bit process a slot holds an array of nearly
// 256 MiB (a wide copy of almost 128 MiB of body); larger blocks go to the heap. Under Wine a
// reservation costs a byte of bookkeeping per page (64 KiB of memory for each 256 MiB slot); on
// Windows it is address space, and only what is committed counts against the commit charge.
//
// A 32-bit process (tavrel.exe is not large-address-aware) has 2 GiB of address space, in holes
// between the program, the system's DLLs and their heaps, and the slots' ranges are room that the
// heap cannot use: one range as large as the x64 layout's four is refused there, and one of a few
// hundred MiB, though made, leaves the heap too little for the bodies beyond the slots
// (bench/wine/README.md). There four slots of up to 32 MiB, which serve the arrays of bodies of up
// to nearly 32 MiB: beyond that, on a WinHTTP that hands over 8 KiB a notification, the quadratic
// copying of the data model makes a body slow whatever serves its arrays. Each range is sized to
// its block and a quarter more, in granules of 1 MiB, each granule a reservation of its own
// (system_virtual_memory.h), so that it takes about the room the heap's block would; the slots give
// their ranges back as soon as a body outgrows them or the heap refuses a block
// (large_block_slots.h), a slot in use all of its range beyond its block's last granule, and the
// heap is asked again. A 64-bit process has room to spare: there each range is one reservation of
// 256 MiB, which stays whole until its block is freed.
constexpr size_t kSlotBytes = (sizeof(void *) >= 8 ? size_t{256} : 32) << 20;
constexpr SlotLayout kLayout{kSmallestSlotBlock, kSlotBytes, 4};
constexpr size_t kGranuleBytes = sizeof(void *) >= 8 ? kSlotBytes : size_t{1} << 20;

constexpr Heap kHeap{runtimeAllocate, runtimeRelease};

constinit SystemVirtualMemory systemMemory(kGranuleBytes);
// The process's allocator state: constant-initialized, so ready before any constructor runs,
// and never destroyed, so blocks freed at exit still find it.
LargeBlockSlots slots(systemMemory, kLayout);

}  // namespace

LargeBlockSlots &processSlots() noexcept {
    return slots;
}

const Heap &processHeap() noexcept {
    return kHeap;
}

}  // namespace tavrel::allocator
