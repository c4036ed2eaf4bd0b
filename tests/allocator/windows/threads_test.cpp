// The process's operator new and delete from several threads at once, each block freed on
// another thread than made it, as WinHTTP's callbacks do: small and large blocks, more large
// ones than there are slots, every byte checked before it is freed.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "allocator/windows/process_memory.h"
#include "block_pattern.h"
#include "minimal_runner/minimal_runner.h"

namespace {

using tavrel::allocator::processSlots;
using tavrel::test::fillPattern;
using tavrel::test::holdsPattern;

constexpr int kThreads = 6;
constexpr int kRounds = 600;
constexpr size_t kSizes[] = {40, 5000, 256 << 10, 300 << 10, 1 << 20, (2 << 20) + 17};

struct Block {
    size_t bytes;
    unsigned seed;
    char *data;
};

struct Shared {
    // Thread t puts its blocks into mailbox (t + 1) % kThreads and takes them from mailbox t.
    std::atomic<Block *> mailbox[kThreads] = {};
    std::atomic<int> badBlocks{0};
    std::atomic<int> freedByOthers{0};
    std::atomic<int> fromSlots{0};
};

Shared gShared;

void checkAndFree(Block *block) {
    if (!holdsPattern(block->data, block->bytes, block->seed)) {
        gShared.badBlocks.fetch_add(1);
    }
    delete[] block->data;
    delete block;
}

DWORD WINAPI Churn(void *argument) {
    const int self = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    for (int round = 0; round < kRounds; ++round) {
        const size_t bytes = kSizes[(round + self) % (sizeof kSizes / sizeof kSizes[0])];
        const unsigned seed = static_cast<unsigned>(self * 100000 + round);
        Block *mine = new Block{bytes, seed, new char[bytes]};
        if (processSlots().owns(mine->data)) {
            gShared.fromSlots.fetch_add(1);
        }
        fillPattern(mine->data, bytes, seed);
        // The block waiting here was put by this thread and not taken yet: it checks its own.
        if (Block *own = gShared.mailbox[(self + 1) % kThreads].exchange(mine)) {
            checkAndFree(own);
        }
        if (Block *theirs = gShared.mailbox[self].exchange(nullptr)) {
            gShared.freedByOthers.fetch_add(1);
            checkAndFree(theirs);
        }
    }
    return 0;
}

}  // namespace

MINIMAL_TEST(ThreadsAllocateAndFreeEachOthersBlocks) {
    HANDLE threads[kThreads];
    int started = 0;
    for (int i = 0; i < kThreads; ++i) {
        threads[i] =
            CreateThread(nullptr, 0, Churn, reinterpret_cast<void *>(intptr_t{i}), 0, nullptr);
        MINIMAL_CHECK(threads[i] != nullptr);
        started += threads[i] != nullptr ? 1 : 0;
    }
    if (started != kThreads) {
        return;
    }
    const DWORD waited = WaitForMultipleObjects(kThreads, threads, TRUE, 60000);
    MINIMAL_CHECK(waited < WAIT_OBJECT_0 + kThreads);
    if (waited >= WAIT_OBJECT_0 + kThreads) {
        return;  // the threads still use gShared: leave it to the process's end
    }
    for (HANDLE thread : threads) {
        CloseHandle(thread);
    }
    for (std::atomic<Block *> &box : gShared.mailbox) {
        if (Block *left = box.exchange(nullptr)) {
            checkAndFree(left);
        }
    }
    std::printf("  blocks from the slots: %d, freed on another thread: %d\n",
                gShared.fromSlots.load(), gShared.freedByOthers.load());
    MINIMAL_CHECK(gShared.badBlocks.load() == 0);
    MINIMAL_CHECK(gShared.fromSlots.load() > 0);
    MINIMAL_CHECK(gShared.freedByOthers.load() > 0);
    MINIMAL_CHECK(processSlots().blocksInUse() == 0);
}
