// MultiByteToWideChar on a text large enough that its plain runs are written with streaming
// stores, against the same text converted in pieces small enough for ordinary stores: the same
// characters, in a code page of each kind of decoder (UTF-8, a byte table, iconv's multi-byte
// sets), for runs of plain bytes broken at random places by characters of other kinds and by
// invalid bytes, into destinations at each 4-byte offset from a 16-byte boundary; nothing is
// written past the characters converted. Reproduce with TAVREL_STREAMED_WIDENING_SEED=<seed>.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "random/seeded_cases.h"
#include "standin/table_test.h"
#include "tavrel/platform.h"

namespace tavrel::test {
namespace {

// Above the count of characters from which the conversion streams.
constexpr size_t kTextBytes = (size_t{4} << 20) + 123457;
constexpr size_t kPieceBytes = size_t{1} << 20;

struct WideningCase {
    const char *name;
    UINT codePage;
    std::vector<std::string> others;  // what breaks the runs of plain bytes
};

const WideningCase kWideningCases[] = {
    {"Utf8", CP_UTF8, {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xC3"}},
    {"WindowsLatin", 1252, {"\xE9", "\x80", "\x81", "\xFF"}},
    {"ShiftJis", 932, {"\x82\xA0", "\x88\x9F", "\xA6", "\x81"}},
};

// Lines of plain text, now and then broken by one of `others`; every line ends in a line feed,
// after which a piece may end without cutting a character.
std::string text(const WideningCase &c, std::mt19937_64 &random) {
    std::string bytes;
    bytes.reserve(kTextBytes + 256);
    while (bytes.size() < kTextBytes) {
        const size_t line = random() % 3 == 0 ? random() % 8 : random() % 20000;
        for (size_t i = 0; i < line; ++i) {
            if (random() % 5000 == 0) {
                bytes += c.others[random() % c.others.size()];
            } else {
                bytes.push_back(static_cast<char>(' ' + random() % 95));
            }
        }
        bytes.push_back('\n');
    }
    return bytes;
}

class StreamedWidening : public ::testing::TestWithParam<WideningCase> {};

TEST_P(StreamedWidening, GivesWhatOrdinaryStoresGive) {
    const WideningCase &c = GetParam();
    const uint64_t seed = environmentNumber("TAVREL_STREAMED_WIDENING_SEED", 20261222);
    SCOPED_TRACE("TAVREL_STREAMED_WIDENING_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    const std::string bytes = text(c, random);

    // The pieces end right after a line feed and stay below the streaming size.
    std::wstring expected;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.rfind('\n', std::min(bytes.size(), at + kPieceBytes) - 1) + 1;
        ASSERT_GT(end, at);
        std::wstring piece(end - at, L'\0');
        const int written =
            MultiByteToWideChar(c.codePage, 0, bytes.data() + at, static_cast<int>(end - at),
                                piece.data(), static_cast<int>(piece.size()));
        ASSERT_GT(written, 0) << "error " << GetLastError();
        expected.append(piece.data(), static_cast<size_t>(written));
        at = end;
    }

    for (size_t offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE("destination " + std::to_string(offset) + " characters past 16 bytes");
        // A 16-byte-aligned array (new[] of this size is), the destination `offset` into it.
        std::vector<wchar_t> storage(bytes.size() + 16, L'#');
        const uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
        const size_t skip = ((16 - base % 16) % 16) / sizeof(wchar_t) + offset;
        wchar_t *destination = storage.data() + skip;
        const int capacity = static_cast<int>(bytes.size());
        const int written = MultiByteToWideChar(
            c.codePage, 0, bytes.data(), static_cast<int>(bytes.size()), destination, capacity);
        ASSERT_EQ(written, static_cast<int>(expected.size())) << "error " << GetLastError();
        EXPECT_TRUE(std::wstring(destination, expected.size()) == expected)
            << "the characters differ";
        for (size_t i = skip + expected.size(); i < storage.size(); ++i) {
            ASSERT_EQ(storage[i], L'#') << "written past the characters, at " << i - skip;
        }
        for (size_t i = 0; i < skip; ++i) {
            ASSERT_EQ(storage[i], L'#') << "written before the destination";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, StreamedWidening, ::testing::ValuesIn(kWideningCases),
                         [](const ::testing::TestParamInfo<WideningCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tavrel::test
