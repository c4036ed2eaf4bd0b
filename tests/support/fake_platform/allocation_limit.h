// Scripted allocation failure for the code under test, as it would happen when memory runs out.
//
// ScopedArrayAllocationLimit: while set, every array allocation through `new (std::nothrow)
// T[n]` of at least that many bytes returns null; other allocations are untouched. The test
// binary replaces the nothrow array form of operator new for this (a replacement the language
// allows); it forwards to the ordinary array form, so array delete still matches and sanitizers
// keep checking every array allocation.
//
// ScopedAllocationLimit: while set, every allocation through the ordinary operator new (what
// std::string, std::wstring and `new T` use) of at least that many bytes throws std::bad_alloc.
// Its replacement of operator new and delete allocates with malloc and frees with free, so under
// the sanitizers those forms are checked as malloc and free. A limit must stay above what the
// test's own support allocates at once (journal vectors, captured output). In a build without
// sanitizers the ordinary array form also comes through it.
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

class ScopedAllocationLimit {
  public:
    explicit ScopedAllocationLimit(size_t failFromBytes);
    ~ScopedAllocationLimit();
    ScopedAllocationLimit(const ScopedAllocationLimit &) = delete;
    ScopedAllocationLimit &operator=(const ScopedAllocationLimit &) = delete;
};

}  // namespace tavrel::fake
