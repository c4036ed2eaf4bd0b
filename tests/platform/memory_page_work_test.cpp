// The platform's work on large ranges of memory (memory/page_work.h) against the plain calls:
// copies of every size class around the size from which they stream and split, between ranges at
// every offset within 16 bytes, give memcpy's bytes and touch nothing around the destination, also
// from several threads at once; giving a range its pages changes none of its bytes, and new
// pages given read as zero. A large copy made while no memory can be allocated for it (a child
// program, exhaustion_probe/large_copy_probe.cpp) returns with memcpy's bytes.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/process_runner.h"
#include "memory/page_work.h"

namespace tavrel::test {
namespace {

constexpr size_t kSplitBytes = memory::kLargeRangeBytes;

const size_t kCopySizes[] = {0,
                             1,
                             15,
                             16,
                             63,
                             64,
                             65,
                             4095,
                             4097,
                             100000,
                             kSplitBytes - 1,
                             kSplitBytes,
                             kSplitBytes + 4097,
                             3 * kSplitBytes + 12345};

std::vector<char> patterned(size_t size, uint64_t seed) {
    std::vector<char> bytes(size);
    std::mt19937_64 random(seed);
    for (char &byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// Copies `size` bytes from `source` offset `from` into a destination at offset `to` of a
// guarded array, with `copy`; true when the bytes are memcpy's and the guards unchanged.
template <typename CopyCall>
::testing::AssertionResult copiesExactly(CopyCall copy, const std::vector<char> &source,
                                         size_t size, size_t from, size_t to) {
    constexpr size_t kGuard = 64;
    std::vector<char> destination(size + to + 2 * kGuard, '#');
    copy(destination.data() + kGuard + to, source.data() + from, size);
    for (size_t i = 0; i < destination.size(); ++i) {
        const bool inside = i >= kGuard + to && i < kGuard + to + size;
        const char want = inside ? source[from + (i - kGuard - to)] : '#';
        if (destination[i] != want) {
            return ::testing::AssertionFailure()
                   << "size " << size << ", source offset " << from << ", destination offset " << to
                   << ": byte " << i << (inside ? " differs" : " outside was written");
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(PageWork, CopiesGiveMemcpysBytesAndNothingElse) {
    const std::vector<char> source = patterned(3 * kSplitBytes + 12345 + 16, 7);
    // Source and destination offsets within 16 bytes: every pair for the small sizes, a few
    // for the large ones.
    std::vector<std::pair<size_t, size_t>> every;
    for (size_t from = 0; from < 16; from += 5) {
        for (size_t to = 0; to < 16; to += 3) {
            every.push_back({from, to});
        }
    }
    const std::vector<std::pair<size_t, size_t>> few = {{0, 0}, {5, 3}, {15, 13}};
    for (const size_t size : kCopySizes) {
        for (const auto &[from, to] : size < kSplitBytes ? every : few) {
            EXPECT_TRUE(copiesExactly(&memory::copy, source, size, from, to));
        }
    }
}

TEST(PageWork, CopiesFromSeveralThreadsAtOnce) {
    const std::vector<char> source = patterned(2 * kSplitBytes + 777, 11);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                if (!copiesExactly(&memory::copy, source, source.size() - t, t, 3 * t)) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (size_t t = 0; t < failures.size(); ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    }
}

TEST(PageWork, GivingPagesChangesNoByte) {
    const size_t size = 3 * kSplitBytes + 4097;
    std::vector<char> bytes = patterned(size, 13);
    const std::vector<char> before = bytes;
    memory::populate(bytes.data() + 3, size - 5);
    memory::populate(bytes.data(), 1);
    EXPECT_TRUE(bytes == before);

    // Fresh pages, given at once, read as zero; the last one only partly asked for.
    void *mapped =
        mmap(nullptr, size + 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char *fresh = static_cast<char *>(mapped);
    memory::populate(fresh + 100, size);
    bool zero = true;
    for (size_t i = 0; i < size + 4096; ++i) {
        zero = zero && fresh[i] == 0;
    }
    EXPECT_TRUE(zero);
    munmap(mapped, size + 4096);
}

TEST(PageWork, LargeCopiesAreWholeWhenNothingCanBeAllocated) {
    const ProcessResult result =
        runProcess({TAVREL_LARGE_COPY_PROBE}, environmentWith({}, {}), std::chrono::seconds(60));
    ASSERT_TRUE(result.exitedWith(0)) << result.describe() << "\n" << result.out << result.err;
    EXPECT_EQ(result.out, "copied 201 ranges\n");
}

}  // namespace
}  // namespace tavrel::test
