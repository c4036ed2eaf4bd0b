#include "allocator/replacement_operators.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

#if TAVREL_REPLACES_OPERATORS

namespace {

using tavrel::allocator::allocateProgramBlock;

// An over-aligned block from the C runtime; null when out of memory, and for a size within a
// page and the alignment of SIZE_MAX, which no process can be given whole:
// _aligned_malloc adds the alignment and a pointer to the size it asks malloc for, unchecked.
void *allocateAlignedBlock(size_t bytes, std::align_val_t alignment) noexcept {
    constexpr size_t kLargestServableBytes = SIZE_MAX - 4096;
    const size_t align = static_cast<size_t>(alignment);
    if (align > kLargestServableBytes || bytes > kLargestServableBytes - align) {
        return nullptr;
    }
    const size_t blockBytes = bytes == 0 ? 1 : bytes;  // a distinct block, even for 0
#if defined(_WIN32)
    return _aligned_malloc(blockBytes, align);
#else
    void *block = nullptr;
    return posix_memalign(&block, align, blockBytes) == 0 ? block : nullptr;
#endif
}

void releaseAlignedBlock(void *block) noexcept {
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}

// operator new's contract: retry through the new-handler, throw when there is none.
template <typename Allocate>
void *allocateOrThrow(Allocate allocate) {
    for (;;) {
        if (void *block = allocate()) {
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void *allocateOrThrow(size_t bytes) {
    return allocateOrThrow([bytes] { return allocateProgramBlock(bytes); });
}

void *allocateOrThrow(size_t bytes, std::align_val_t alignment) {
    return allocateOrThrow([bytes, alignment] { return allocateAlignedBlock(bytes, alignment); });
}

template <typename... Request>
void *allocateOrNull(Request... request) noexcept {
    try {
        return allocateOrThrow(request...);
    } catch (...) {
        return nullptr;
    }
}

// Every form of operator delete accepts null, and does nothing with it.
void release(void *block) noexcept {
    if (block != nullptr) {
        tavrel::allocator::releaseProgramBlock(block);
    }
}

}  // namespace

void *operator new(size_t bytes) {
    return allocateOrThrow(bytes);
}

void *operator new[](size_t bytes) {
    return allocateOrThrow(bytes);
}

void *operator new(size_t bytes, const std::nothrow_t &) noexcept {
    return allocateOrNull(bytes);
}

void *operator new[](size_t bytes, const std::nothrow_t &) noexcept {
    return allocateOrNull(bytes);
}

void operator delete(void *block) noexcept {
    release(block);
}

void operator delete[](void *block) noexcept {
    release(block);
}

void operator delete(void *block, size_t) noexcept {
    release(block);
}

void operator delete[](void *block, size_t) noexcept {
    release(block);
}

void operator delete(void *block, const std::nothrow_t &) noexcept {
    release(block);
}

void operator delete[](void *block, const std::nothrow_t &) noexcept {
    release(block);
}

void *operator new(size_t bytes, std::align_val_t alignment) {
    return allocateOrThrow(bytes, alignment);
}

void *operator new[](size_t bytes, std::align_val_t alignment) {
    return allocateOrThrow(bytes, alignment);
}

void *operator new(size_t bytes, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return allocateOrNull(bytes, alignment);
}

void *operator new[](size_t bytes, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return allocateOrNull(bytes, alignment);
}

// Every over-aligned form of operator delete takes null too: _aligned_free and free do nothing
// with it.
void operator delete(void *block, std::align_val_t) noexcept {
    releaseAlignedBlock(block);
}

void operator delete[](void *block, std::align_val_t) noexcept {
    releaseAlignedBlock(block);
}

void operator delete(void *block, size_t, std::align_val_t) noexcept {
    releaseAlignedBlock(block);
}

void operator delete[](void *block, size_t, std::align_val_t) noexcept {
    releaseAlignedBlock(block);
}

void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    releaseAlignedBlock(block);
}

void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    releaseAlignedBlock(block);
}

#endif  // TAVREL_REPLACES_OPERATORS
