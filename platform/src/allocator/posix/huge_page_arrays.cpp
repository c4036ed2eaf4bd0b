#include "allocator/posix/huge_page_arrays.h"

#include <unistd.h>

#include <cstdlib>

#include "memory/page_work.h"

#if TAVREL_REPLACES_OPERATORS

// A large block starts on a page boundary so that a copy between two of them (the body into
// its narrow copy, that into the console driver's) stores at the offsets it loads from, clear
// of the 4K-aliasing stall. Its advice reaches past it to the end of malloc's heap, where the
// next large block is carved, so a body that grows by reallocation is on huge pages throughout.
void *tavrel::allocator::AllocateProgramBlock(size_t bytes) noexcept {
    if (bytes < kLargeBlockBytes) {
        return std::malloc(bytes == 0 ? 1 : bytes);
    }
    void *block = nullptr;
    if (posix_memalign(&block, memory::kPageBytes, bytes) != 0) {
        return nullptr;
    }
    char *end = static_cast<char *>(block) + bytes;
    char *heapEnd = static_cast<char *>(sbrk(0));
    if (heapEnd != reinterpret_cast<char *>(-1) && block < heapEnd && end <= heapEnd) {
        end = heapEnd;
    }
    memory::adviseHugePages(block, end);
    if (bytes >= memory::kLargeRangeBytes) {
        memory::populate(block, bytes);
    }
    return block;
}

void tavrel::allocator::ReleaseProgramBlock(void *block) noexcept {
    std::free(block);
}

#endif
