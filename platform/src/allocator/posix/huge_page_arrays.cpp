#include "allocator/posix/huge_page_arrays.h"

#include "allocator/replacement_operators.h"
#include "memory/page_work.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

// Which operators new and delete run under which tool (the header says why); the only place
// that asks:
//
//   tool                               operators        large blocks
//   AddressSanitizer, ThreadSanitizer  the tool's       as the tool makes them: ours are not
//                                                       compiled in
//   valgrind memcheck 3.17 on          valgrind's       as valgrind makes them
//   an older valgrind                  ours             as malloc returns them
//   none                               ours             page-aligned, advised, populated
//
// TAVREL_REPLACES_OPERATORS (allocator/replacement_operators.h) says whether ours are compiled
// in; TAVREL_UNDER_VALGRIND() whether the process runs under valgrind.
#if TAVREL_REPLACES_OPERATORS && __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define TAVREL_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define TAVREL_UNDER_VALGRIND() false
#endif

#if TAVREL_REPLACES_OPERATORS

namespace {

bool UnderValgrind() {
    static const bool under = TAVREL_UNDER_VALGRIND();
    return under;
}

// Large blocks start on a page boundary, so that any two of them lie at the same offset within
// a page: a large copy from one into another (the body into its narrow copy, that copy into the
// console driver's) then never stores a little above its loads within a page, where the
// processor takes each load for one depending on a store still in flight and stalls (4K
// aliasing: such a copy ran three times slower). malloc is asked for a page more, the block
// starts at the first page boundary with room for a tag before it, and the tag tells operator
// delete where malloc's block began. Every large block costs the same page more, so a hole that
// one leaves still fits the next of about its size, as the allocation policy relies on.
constexpr size_t kPageBytes = tavrel::memory::kSmallPageBytes;
constexpr uintptr_t kLargeBlockMagic = 0x4c61726765426c6b;  // any value that says "tagged"

struct LargeBlockTag {
    uintptr_t magic;
    void *allocated;  // what malloc returned
};

bool IsLarge(size_t bytes) {
    return bytes >= tavrel::allocator::kLargeBlockBytes && !UnderValgrind();
}

// The tag of a large block, or null for any other block. A pointer malloc returned on a page
// boundary has malloc's own header before it, whose second word (the chunk's size) is never an
// address less than a page below the pointer.
LargeBlockTag *TagOf(void *block) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    if (address % kPageBytes != 0 || UnderValgrind()) {
        return nullptr;
    }
    auto *tag = static_cast<LargeBlockTag *>(block) - 1;
    const uintptr_t allocated = reinterpret_cast<uintptr_t>(tag->allocated);
    if (tag->magic != kLargeBlockMagic || allocated >= address ||
        address - allocated > kPageBytes) {
        return nullptr;
    }
    return tag;
}

}  // namespace

// A block of `bytes` from malloc, or null. A large block gets the advice on the part of it that
// nothing has touched yet: on the heap that malloc grows, that runs past the block to the end
// of the heap, which is where the next large block will be carved from; so a body that grows
// by reallocation is on huge pages from its first touch to its last. (The pages that hold
// malloc's own bookkeeping around the block are touched already and stay small.)
void *tavrel::allocator::AllocateProgramBlock(size_t bytes) noexcept {
    if (!IsLarge(bytes)) {
        return std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (bytes > SIZE_MAX - kPageBytes) {
        return nullptr;
    }
    void *allocated = std::malloc(bytes + kPageBytes);
    if (allocated == nullptr) {
        return nullptr;
    }
    // malloc's blocks are 16-byte aligned: the first boundary at least a tag in lies at most a
    // page in.
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(allocated) + sizeof(LargeBlockTag) + kPageBytes - 1) &
        ~(uintptr_t{kPageBytes} - 1);
    char *block = reinterpret_cast<char *>(start);
    new (block - sizeof(LargeBlockTag)) LargeBlockTag{kLargeBlockMagic, allocated};
    char *end = block + bytes;
    char *heapEnd = static_cast<char *>(sbrk(0));
    if (heapEnd != reinterpret_cast<char *>(-1) && block < heapEnd && end <= heapEnd) {
        end = heapEnd;
    }
    tavrel::memory::AdviseHugePages(block, end);
    // The large arrays this program asks for are written whole right after: their pages are
    // given at once, the kernel zeroing them on helper threads instead of on this one as it
    // writes.
    if (bytes >= tavrel::memory::kSplitBytes) {
        tavrel::memory::Populate(block, bytes);
    }
    return block;
}

void tavrel::allocator::ReleaseProgramBlock(void *block) noexcept {
    if (LargeBlockTag *tag = TagOf(block)) {
        void *allocated = tag->allocated;
        tag->magic = 0;
        std::free(allocated);
        return;
    }
    std::free(block);
}

bool tavrel::allocator::LargeBlocksStartOnPageBoundaries() {
    return !UnderValgrind();
}

#else

bool tavrel::allocator::LargeBlocksStartOnPageBoundaries() {
    return false;
}

#endif  // TAVREL_REPLACES_OPERATORS
