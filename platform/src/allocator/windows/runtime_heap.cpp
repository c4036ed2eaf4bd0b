#include "allocator/windows/runtime_heap.h"

#include <windows.h>

#include <malloc.h>
#include <cstdlib>

namespace tavrel::allocator {

namespace {

// The compiler takes every block of the plain operator new to be aligned to
// __STDCPP_DEFAULT_NEW_ALIGNMENT__ (16 bytes with MinGW's GCC, on x86 too). malloc aligns its
// blocks as the system's heap does, to MEMORY_ALLOCATION_ALIGNMENT: 16 bytes on x64, but 8 on
// x86, where the blocks come from _aligned_malloc instead.
constexpr bool kMallocAlignsAsNew = MEMORY_ALLOCATION_ALIGNMENT >= __STDCPP_DEFAULT_NEW_ALIGNMENT__;

}  // namespace

void *RuntimeAllocate(size_t bytes) noexcept {
    if constexpr (kMallocAlignsAsNew) {
        return std::malloc(bytes);
    } else {
        return _aligned_malloc(bytes, __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    }
}

void RuntimeRelease(void *block) noexcept {
    if constexpr (kMallocAlignsAsNew) {
        std::free(block);
    } else {
        _aligned_free(block);
    }
}

}  // namespace tavrel::allocator
