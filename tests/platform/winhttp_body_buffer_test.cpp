// The stand-in's body buffer against a plain string: seeded runs of appends and takes of every
// size (small pieces, pieces past the buffer's room, around a reserved array's end, a rewound
// array taking bytes again, bytes in and out past the cache) give back exactly the bytes
// appended, in order, however much was reserved first. The run's seed comes from
// TAVREL_BODY_BUFFER_SEED (see seeded_cases.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "random/seeded_cases.h"
#include "standin/table_test.h"
#include "winhttp/body_buffer.h"

namespace tavrel::test {
namespace {

struct BufferCase {
    const char *name;
    size_t total;     // bytes appended in all
    size_t reserved;  // reserve() before the first byte; 0: none
};

const BufferCase kBufferCases[] = {
    {"NothingReserved", size_t{6} << 20, 0},
    {"ReservedExactly", size_t{6} << 20, size_t{6} << 20},
    {"ReservedTooLittle", size_t{6} << 20, (size_t{1} << 20) + 123},
    {"ReservedTooMuch", size_t{1} << 20, size_t{5} << 20},
    {"SmallBodyReserved", 3000, 3000},
    // Past the size from which bytes go in and out past the cache.
    {"LargeBodyReserved", size_t{20} << 20, size_t{20} << 20},
    {"LargeBodyGrown", size_t{20} << 20, 0},
};

class BodyBufferTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(BodyBufferTest, GivesBackWhatWasAppendedInOrder) {
    const BufferCase &c = GetParam();
    const uint64_t runSeed = environmentNumber("TAVREL_BODY_BUFFER_SEED", 0x5eed);
    for (uint64_t index = 0; index < 8; ++index) {
        const uint64_t seed = caseSeed(runSeed, index);
        SCOPED_TRACE("TAVREL_BODY_BUFFER_SEED=" + std::to_string(runSeed) + ", case " +
                     std::to_string(index) + " (seed " + std::to_string(seed) + ")");
        std::mt19937_64 random(seed);
        std::string body(c.total, '\0');
        for (char &byte : body) {
            byte = static_cast<char>(random());
        }
        // Pieces as libcurl hands them over, takes as readers ask: mostly whole pages or
        // less, now and then far more than a block holds.
        auto pieceSize = [&random, &c](size_t limit) -> size_t {
            const uint64_t kind = random() % 10;
            const size_t size = kind < 6   ? 1 + random() % 16384
                                : kind < 9 ? size_t{4096} * (1 + random() % 64)
                                           : 1 + random() % std::max(size_t{3} << 20, c.total / 2);
            return std::min(size, limit);
        };

        winhttp::BodyBuffer buffer;
        if (c.reserved != 0) {
            buffer.reserve(c.reserved);
        }
        std::string taken;
        size_t appended = 0;
        std::vector<char> destination;
        while (taken.size() < c.total) {
            if (appended < c.total && (buffer.size() == 0 || random() % 2 == 0)) {
                const size_t n = pieceSize(c.total - appended);
                buffer.append(body.data() + appended, n);
                appended += n;
            } else {
                const size_t n = pieceSize(SIZE_MAX);
                destination.assign(n, '\0');
                const size_t moved = buffer.take(destination.data(), n);
                ASSERT_EQ(moved, std::min(n, appended - taken.size()));
                taken.append(destination.data(), moved);
            }
            ASSERT_EQ(buffer.size(), appended - taken.size());
        }
        ASSERT_TRUE(taken == body)
            << "the bytes differ from the first one at "
            << std::mismatch(taken.begin(), taken.end(), body.begin()).first - taken.begin();

        // Given back and used again, the buffer starts afresh.
        buffer.releaseSpare();
        buffer.append("tail", 4);
        char tail[8] = {};
        EXPECT_EQ(buffer.take(tail, sizeof tail), 4u);
        EXPECT_EQ(std::string(tail, 4), "tail");
        EXPECT_EQ(buffer.size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodyBufferTest, ::testing::ValuesIn(kBufferCases),
                         [](const ::testing::TestParamInfo<BufferCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tavrel::test
