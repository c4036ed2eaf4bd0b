// The platform's work on large ranges of memory (memory/page_work.h) against the plain calls: a
// copy past the cache, of every size class, between ranges at any offsets within 16 bytes, gives
// memcpy's bytes and touches nothing around the destination; giving a range its pages, below and
// above the size from which several threads share the work, at any offset within a page and from
// several threads at once, changes none of its bytes, and new pages given read as zero. A large
// body gathered and handed over while no memory can be allocated for that work (a child program,
// exhaustion_probe/large_copy_probe.cpp) comes out whole.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "e2e/process_runner.h"
#include "memory/page_work.h"

namespace tavrel::test {
namespace {

constexpr size_t kSplitBytes = memory::kLargeRangeBytes;

std::vector<char> patterned(size_t size, uint64_t seed) {
    std::vector<char> bytes(size);
    std::mt19937_64 random(seed);
    for (char &byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

TEST(PageWork, StreamedCopiesGiveMemcpysBytesAndNothingElse) {
    const size_t sizes[] = {0, 1, 15, 16, 63, 64, 65, 4095, 4097, 100000, kSplitBytes + 4097};
    const std::vector<char> source = patterned(kSplitBytes + 4097 + 16, 7);
    constexpr size_t kGuard = 64;
    for (const size_t size : sizes) {
        for (size_t from = 0; from < 16; from += 5) {
            for (size_t to = 0; to < 16; to += 3) {
                std::vector<char> destination(size + to + 2 * kGuard, '#');
                memory::copy(destination.data() + kGuard + to, source.data() + from, size, true);
                std::vector<char> expected(destination.size(), '#');
                std::copy_n(source.begin() + from, size, expected.begin() + kGuard + to);
                ASSERT_TRUE(destination == expected)
                    << "size " << size << ", source offset " << from << ", destination " << to;
            }
        }
    }
}

TEST(PageWork, GivingPagesChangesNoByte) {
    const size_t sizes[] = {1, 4095, 100000, kSplitBytes - 1, kSplitBytes, 3 * kSplitBytes + 4097};
    for (const size_t size : sizes) {
        std::vector<char> bytes = patterned(size + 16, size);
        const std::vector<char> before = bytes;
        memory::populate(bytes.data() + 3, size);
        EXPECT_TRUE(bytes == before) << size << " bytes";
    }
}

TEST(PageWork, GivingPagesFromSeveralThreadsAtOnceChangesNoByte) {
    std::vector<std::vector<char>> ranges;
    for (uint64_t t = 0; t < 4; ++t) {
        ranges.push_back(patterned(2 * kSplitBytes + 777 * t, t));
    }
    const std::vector<std::vector<char>> before = ranges;
    std::vector<std::thread> threads;
    for (std::vector<char> &range : ranges) {
        threads.emplace_back([&range] { memory::populate(range.data() + 1, range.size() - 1); });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(ranges == before);
}

TEST(PageWork, FreshPagesGivenReadAsZero) {
    const size_t size = 3 * kSplitBytes + 4097;
    void *mapped =
        mmap(nullptr, size + 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char *fresh = static_cast<char *>(mapped);
    memory::populate(fresh + 100, size);  // the last page only partly asked for
    bool zero = true;
    for (size_t i = 0; i < size + 4096; ++i) {
        zero = zero && fresh[i] == 0;
    }
    EXPECT_TRUE(zero);
    munmap(mapped, size + 4096);
}

TEST(PageWork, LargeBodyIsWholeWhenNothingCanBeAllocated) {
    const ProcessResult result =
        runProcess({TAVREL_LARGE_COPY_PROBE}, environmentWith({}, {}), std::chrono::seconds(100));
    ASSERT_TRUE(result.exitedWith(0)) << result.describe() << "\n" << result.out << result.err;
    EXPECT_EQ(result.out.rfind("copied ", 0), 0u) << result.out;
}

}  // namespace
}  // namespace tavrel::test
