// Scripted allocation failure for the code under test. While a limit is set, every array
// allocation through `new (std::nothrow) T[n]` of at least that many bytes returns null, as
// it would when memory runs out; other allocations are untouched.
//
// The test binary replaces the nothrow array form of operator new for this (a replacement the
// language allows); it forwards to the ordinary array form, so array delete still matches and
// sanitizers keep checking every allocation.
#pragma once

#include <cstddef>

namespace tavrel::fake {

class ScopedArrayAllocationLimit {
  public:
    explicit ScopedArrayAllocationLimit(size_t failFromBytes);
    ~ScopedArrayAllocationLimit();
    ScopedArrayAllocationLimit(const ScopedArrayAllocationLimit &) = delete;
    ScopedArrayAllocationLimit &operator=(const ScopedArrayAllocationLimit &) = delete;
};

}  // namespace tavrel::fake
