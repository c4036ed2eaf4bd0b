#include "allocator/posix/huge_page_arrays.h"
#include "allocator/replacement_operators.h"

#include <unistd.h>

#include <cstdlib>

#include "memory/page_work.h"

#if TAVREL_REPLACES_OPERATORS

// A large block's advice reaches past it to the end of malloc's heap, where the next large block
// is carved, so a body that grows by reallocation is on huge pages throughout.
void *tavrel::allocator::allocateProgramBlock(size_t bytes) noexcept {
    if (bytes < kLargeBlockBytes) {
        return std::malloc(bytes == 0 ? 1 : bytes);
    }
    char *block = static_cast<char *>(std::malloc(bytes));
    if (block == nullptr) {
        return nullptr;
    }
    char *end = block + bytes;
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

void tavrel::allocator::releaseProgramBlock(void *block) noexcept {
    std::free(block);
}

#endif
