/*
 * Replaces global allocation operators so that each request is compared with one of two
 * process-wide atomic thresholds. The scoped classes only store a threshold and put SIZE_MAX back,
 * so scopes of one kind don't nest: the inner destructor also ends the outer limit.
 */
#include "fake_platform/allocation_limit.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> arraysFailFrom{SIZE_MAX};
std::atomic<size_t> objectsFailFrom{SIZE_MAX};

}  // namespace

namespace tavrel::fake {

ScopedArrayAllocationLimit::ScopedArrayAllocationLimit(size_t failFromBytes) {
    arraysFailFrom.store(failFromBytes);
}

ScopedArrayAllocationLimit::~ScopedArrayAllocationLimit() {
    arraysFailFrom.store(SIZE_MAX);
}

ScopedAllocationLimit::ScopedAllocationLimit(size_t failFromBytes) {
    objectsFailFrom.store(failFromBytes);
}

ScopedAllocationLimit::~ScopedAllocationLimit() {
    objectsFailFrom.store(SIZE_MAX);
}

}  // namespace tavrel::fake

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    if (size >= arraysFailFrom.load()) {
        return nullptr;
    }
    // The array form called here throws on failure; an exception leaving this noexcept function
    // would terminate the process, so it becomes null.
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

void *operator new(std::size_t size) {
    if (size >= objectsFailFrom.load()) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which the check below would take for exhaustion, so zero bytes
    // become one.
    void *memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

// Goes through the throwing form, so the object limit applies here too and shows as null.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void *memory) noexcept {
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete(void *memory, const std::nothrow_t &) noexcept {
    std::free(memory);
}
