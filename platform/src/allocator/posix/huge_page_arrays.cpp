#include "allocator/posix/huge_page_arrays.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

// Which operators new and delete run under which tool (the header says why); the only place
// that asks:
//
//   tool                               operators        huge-page advice
//   AddressSanitizer, ThreadSanitizer  the tool's       none: ours are not compiled in
//   valgrind memcheck 3.17 on          valgrind's       none
//   an older valgrind                  ours             none: it sees plain malloc and free
//   none                               ours             on large blocks
//
// TAVREL_OWN_OPERATORS says whether ours are compiled in; TAVREL_UNDER_VALGRIND() whether the
// process runs under valgrind.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVREL_OWN_OPERATORS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVREL_OWN_OPERATORS 0
#endif
#endif
#if !defined(TAVREL_OWN_OPERATORS)
#define TAVREL_OWN_OPERATORS 1
#endif

#if TAVREL_OWN_OPERATORS && __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define TAVREL_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define TAVREL_UNDER_VALGRIND() false
#endif

namespace tavrel::allocator {

void AdviseHugePages(void *begin, void *end) {
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + kHugePageBytes - 1) &
                            ~(uintptr_t{kHugePageBytes} - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(uintptr_t{kHugePageBytes} - 1);
    if (last > first) {
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }
}

}  // namespace tavrel::allocator

#if TAVREL_OWN_OPERATORS

namespace {

bool UnderValgrind() {
    static const bool under = TAVREL_UNDER_VALGRIND();
    return under;
}

// Blocks from this size on get the advice. Below a huge page a block cannot fill one itself,
// but the advice reaches past it to the end of the heap, where the next blocks of a growing
// body are carved; smaller blocks are left alone so a small body stays on small pages.
constexpr size_t kAdvisedBlockBytes = size_t{256} << 10;

// A block of `bytes` from malloc, or null. A large block gets the advice on the part of it that
// nothing has touched yet: on the heap that malloc grows, that runs past the block to the end
// of the heap, which is where the next large block will be carved from; so a body that grows
// by reallocation is on huge pages from its first touch to its last. (The pages that hold
// malloc's own bookkeeping around the block are touched already and stay small.)
void *AllocateBlock(size_t bytes) {
    void *block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr && bytes >= kAdvisedBlockBytes && !UnderValgrind()) {
        char *end = static_cast<char *>(block) + bytes;
        char *heapEnd = static_cast<char *>(sbrk(0));
        if (heapEnd != reinterpret_cast<char *>(-1) && block < heapEnd && end <= heapEnd) {
            end = heapEnd;
        }
        tavrel::allocator::AdviseHugePages(block, end);
    }
    return block;
}

// operator new's contract: retry through the new-handler, throw when there is none.
void *AllocateOrThrow(size_t bytes) {
    for (;;) {
        if (void *block = AllocateBlock(bytes)) {
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void *AllocateOrNull(size_t bytes) noexcept {
    try {
        return AllocateOrThrow(bytes);
    } catch (...) {
        return nullptr;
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
    std::free(block);
}

void operator delete[](void *block) noexcept {
    std::free(block);
}

void operator delete(void *block, size_t) noexcept {
    operator delete(block);
}

void operator delete[](void *block, size_t) noexcept {
    operator delete[](block);
}

void operator delete(void *block, const std::nothrow_t &) noexcept {
    operator delete(block);
}

void operator delete[](void *block, const std::nothrow_t &) noexcept {
    operator delete[](block);
}

#endif  // TAVREL_OWN_OPERATORS
