// The program's operator new and delete: every plain, array, nothrow and sized form serves its
// block from the process's memory (process_memory.h): large blocks from the slots, the rest
// from the C runtime's heap. The over-aligned forms stay the C++ runtime's own: they allocate
// and free with the runtime's aligned calls, which never meet these.
#include <cstddef>
#include <new>

#include "allocator/windows/block_routing.h"
#include "allocator/windows/process_memory.h"

namespace {

using tavrel::allocator::ProcessHeap;
using tavrel::allocator::ProcessSlots;

// operator new's contract: retry through the new-handler, throw when there is none.
void *AllocateOrThrow(size_t bytes) {
    for (;;) {
        if (void *block = tavrel::allocator::AllocateBlock(ProcessSlots(), ProcessHeap(), bytes)) {
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void *AllocateOrNull(size_t bytes) noexcept {
    try {
        return AllocateOrThrow(bytes);
    } catch (...) {
        return nullptr;
    }
}

void FreeBlock(void *block) noexcept {
    tavrel::allocator::FreeBlock(ProcessSlots(), ProcessHeap(), block);
}

}  // namespace

void *operator new(size_t bytes) {
    return AllocateOrThrow(bytes);
}

void *operator new[](size_t bytes) {
    return AllocateOrThrow(bytes);
}

void *operator new(size_t bytes, const std::nothrow_t &) noexcept {
    return AllocateOrNull(bytes);
}

void *operator new[](size_t bytes, const std::nothrow_t &) noexcept {
    return AllocateOrNull(bytes);
}

void operator delete(void *block) noexcept {
    FreeBlock(block);
}

void operator delete[](void *block) noexcept {
    FreeBlock(block);
}

void operator delete(void *block, size_t) noexcept {
    FreeBlock(block);
}

void operator delete[](void *block, size_t) noexcept {
    FreeBlock(block);
}

void operator delete(void *block, const std::nothrow_t &) noexcept {
    FreeBlock(block);
}

void operator delete[](void *block, const std::nothrow_t &) noexcept {
    FreeBlock(block);
}
