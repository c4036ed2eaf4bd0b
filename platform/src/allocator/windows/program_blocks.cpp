// tavrel.exe's blocks for its operator new and delete (allocator/replacement_operators.h):
// large blocks from the slots, the rest from the C runtime's heap, both of the process's
// memory (process_memory.h).
#include "allocator/replacement_operators.h"
#include "allocator/windows/block_routing.h"
#include "allocator/windows/process_memory.h"

namespace tavrel::allocator {

void *allocateProgramBlock(size_t bytes) noexcept {
    return allocateBlock(processSlots(), processHeap(), bytes);
}

void releaseProgramBlock(void *block) noexcept {
    freeBlock(processSlots(), processHeap(), block);
}

}  // namespace tavrel::allocator
