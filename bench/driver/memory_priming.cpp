/*
 * Maps a scratch region, dirties its pages and gives it back, with PrimingBytes choosing the size
 * for a given body.
 */
#include "memory_priming.h"

#include <sys/mman.h>
#include <unistd.h>

namespace tavrel::bench {

void TouchAndRelease(size_t bytes) {
    if (bytes == 0) {
        return;
    }
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    madvise(memory, bytes, MADV_HUGEPAGE);
    const long page = sysconf(_SC_PAGESIZE);
    // volatile keeps the compiler from dropping writes that nothing reads.
    auto *bytesTouched = static_cast<volatile char *>(memory);
    for (size_t offset = 0; offset < bytes; offset += static_cast<size_t>(page)) {
        bytesTouched[offset] = 1;
    }
    munmap(memory, bytes);
}

size_t PrimingBytes(size_t bodyBytes) {
    // A 32 MiB body gives 224 + 64 = 288 MiB.
    return 7 * bodyBytes + (size_t{64} << 20);
}

}  // namespace tavrel::bench
