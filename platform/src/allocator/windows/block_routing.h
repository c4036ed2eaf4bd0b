// Where each of the program's blocks comes from: a large-block slot when one serves it, the
// heap otherwise; and where it goes back to.
#pragma once

#include <cstddef>

#include "allocator/windows/large_block_slots.h"

namespace tavrel::allocator {

// The heap behind the slots: the C runtime's malloc and free in the program.
struct Heap {
    void *(*allocate)(size_t bytes);  // null when out of memory
    void (*release)(void *block);
};

// Null only when the slots do not serve the block and the heap has none either, not even once
// the slots have given it the address space of their free ranges.
inline void *allocateBlock(LargeBlockSlots &slots, const Heap &heap, size_t bytes) noexcept {
    if (void *block = slots.allocate(bytes)) {
        return block;
    }
    // A distinct block for every request, even of zero bytes.
    const size_t heapBytes = bytes == 0 ? 1 : bytes;
    if (void *block = heap.allocate(heapBytes)) {
        return block;
    }
    return slots.retire() ? heap.allocate(heapBytes) : nullptr;
}

inline void freeBlock(LargeBlockSlots &slots, const Heap &heap, void *block) noexcept {
    if (block != nullptr && !slots.free(block)) {
        heap.release(block);
    }
}

}  // namespace tavrel::allocator
