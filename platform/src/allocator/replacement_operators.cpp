/*
 * Sends the replaced forms of operator new through one retry loop over AllocateProgramBlock, and
 * those of operator delete through one null check before ReleaseProgramBlock. The nothrow forms
 * wrap the throwing path, so both kinds run the new-handler.
 */
#include "allocator/replacement_operators.h"

#include <new>

#if TAVREL_REPLACES_OPERATORS

namespace {

using tavrel::allocator::AllocateProgramBlock;

// operator new's contract: retry through the new-handler, throw when there is none.
void *AllocateOrThrow(size_t bytes) {
    for (;;) {
        if (void *block = AllocateProgramBlock(bytes)) {
            return block;
        }
        // Read again on every pass, because a handler may free memory, install another handler or
        // remove itself; after a removal the next failure throws.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void *AllocateOrNull(size_t bytes) noexcept {
    // Catches bad_alloc and also whatever the handler throws, since an exception leaving this
    // noexcept function would end the program.
    try {
        return AllocateOrThrow(bytes);
    } catch (...) {
        return nullptr;
    }
}

// Every form of operator delete accepts null, and does nothing with it.
void Release(void *block) noexcept {
    if (block != nullptr) {
        tavrel::allocator::ReleaseProgramBlock(block);
    }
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
    Release(block);
}

void operator delete[](void *block) noexcept {
    Release(block);
}

// The size is dropped: the block's address is enough to release it.
void operator delete(void *block, size_t) noexcept {
    Release(block);
}

void operator delete[](void *block, size_t) noexcept {
    Release(block);
}

void operator delete(void *block, const std::nothrow_t &) noexcept {
    Release(block);
}

void operator delete[](void *block, const std::nothrow_t &) noexcept {
    Release(block);
}

#endif  // TAVREL_REPLACES_OPERATORS
