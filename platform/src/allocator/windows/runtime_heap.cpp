#include "allocator/windows/runtime_heap.h"

#include <windows.h>

#include <malloc.h>
#include <cstdint>
#include <cstdlib>

namespace tavrel::allocator {

namespace {

// The compiler takes every block of the plain operator new to be aligned to
// __STDCPP_DEFAULT_NEW_ALIGNMENT__ (16 bytes with MinGW's GCC, on x86 too). malloc aligns its
// blocks as the system's heap does, to MEMORY_ALLOCATION_ALIGNMENT: 16 bytes on x64, but 8 on
// x86, where the blocks come from _aligned_malloc instead.
constexpr bool kMallocAlignsAsNew = MEMORY_ALLOCATION_ALIGNMENT >= __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// _aligned_malloc adds the alignment and a pointer to the size it asks malloc for, without a
// check: within that of SIZE_MAX the sum wraps and a tiny block comes back for a huge request.
// Sizes within a page of SIZE_MAX are refused here, on both paths: no process can be given such
// a block (it would take every address but the first page's), so nothing servable is lost.
constexpr size_t kLargestServableBytes = SIZE_MAX - 4096;
static_assert(kLargestServableBytes < SIZE_MAX - __STDCPP_DEFAULT_NEW_ALIGNMENT__ - sizeof(void *),
              "the bookkeeping of _aligned_malloc must fit above the largest size asked for");

}  // namespace

void *runtimeAllocate(size_t bytes) noexcept {
    if (bytes > kLargestServableBytes) {
        return nullptr;
    }
    if constexpr (kMallocAlignsAsNew) {
        return std::malloc(bytes);
    } else {
        return _aligned_malloc(bytes, __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    }
}

void runtimeRelease(void *block) noexcept {
    if constexpr (kMallocAlignsAsNew) {
        std::free(block);
    } else {
        _aligned_free(block);
    }
}

}  // namespace tavrel::allocator
