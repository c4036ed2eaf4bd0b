#include "windows_allocator/counting_heap.h"

#include <cstdlib>

namespace tavrel::test {

namespace {

HeapCounts gCounts;

void *CountedAllocate(size_t bytes) {
    if (gCounts.refuseNext > 0) {
        --gCounts.refuseNext;
        ++gCounts.refusals;
        return nullptr;
    }
    ++gCounts.allocations;
    return std::malloc(bytes);
}

void CountedRelease(void *block) {
    ++gCounts.releases;
    std::free(block);
}

constexpr allocator::Heap kCountingHeap{CountedAllocate, CountedRelease};

}  // namespace

HeapCounts &CountingHeapCounts() {
    return gCounts;
}

const allocator::Heap &CountingHeap() {
    return kCountingHeap;
}

}  // namespace tavrel::test
