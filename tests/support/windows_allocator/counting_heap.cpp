/*
 * Hands out malloc blocks through two plain functions whose counts sit in one file-wide object,
 * which tests read and change through the reference they get.
 */
#include "windows_allocator/counting_heap.h"

#include <cstdlib>

namespace tavrel::test {

namespace {

HeapCounts gCounts;

void *countedAllocate(size_t bytes) {
    // A refusal uses up one of refuseNext and never reaches malloc.
    if (gCounts.refuseNext > 0) {
        --gCounts.refuseNext;
        ++gCounts.refusals;
        return nullptr;
    }
    ++gCounts.allocations;
    return std::malloc(bytes);
}

void countedRelease(void *block) {
    ++gCounts.releases;
    std::free(block);
}

constexpr allocator::Heap kCountingHeap{countedAllocate, countedRelease};

}  // namespace

HeapCounts &countingHeapCounts() {
    return gCounts;
}

const allocator::Heap &countingHeap() {
    return kCountingHeap;
}

}  // namespace tavrel::test
