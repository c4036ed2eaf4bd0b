#include "fake_platform/allocation_limit.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace {

std::atomic<size_t> failFrom{SIZE_MAX};

}  // namespace

namespace tavrel::fake {

ScopedArrayAllocationLimit::ScopedArrayAllocationLimit(size_t failFromBytes) {
    failFrom.store(failFromBytes);
}

ScopedArrayAllocationLimit::~ScopedArrayAllocationLimit() {
    failFrom.store(SIZE_MAX);
}

}  // namespace tavrel::fake

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    if (size >= failFrom.load()) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
