// The Content-Length check on its own, for what the engine's rows cannot send: the largest
// length, continuation lines, and field names that only look like Content-Length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/table_test.h"
#include "winhttp/content_length.h"

namespace tavrel::test {
namespace {

using Framing = winhttp::ContentLengthFields::Framing;

struct LengthCase {
    const char *name;
    std::string lines;  // header lines after the status line, each ended by CR LF
    Framing framing;
    uint64_t length = 0;
};

std::vector<LengthCase> lengthCases() {
    return {
        {"LargestLength", "Content-Length: 9223372036854775807\r\n", Framing::Valid,
         9223372036854775807u},
        {"OneMoreThanTheLargest", "Content-Length: 9223372036854775808\r\n", Framing::Invalid},
        {"FoldedEqualValue", "Content-Length: 7\r\n\t, 7\r\nX-Other: 1\r\n", Framing::Valid, 7},
        {"FoldedOtherValue", "Content-Length: 7\r\n 8\r\n", Framing::Invalid},
        {"FoldOfAnotherFieldIgnored", "X-Other: 1\r\n 8\r\nContent-Length: 7\r\n", Framing::Valid,
         7},
        {"SameNumberSpelledTwoWays", "Content-Length: 7\r\ncontent-length: 007\r\n", Framing::Valid,
         7},
        {"ThreeFieldsOneDiffering",
         "Content-Length: 7\r\nContent-Length: 7\r\nContent-Length: 70\r\n", Framing::Invalid},
        {"OtherFieldsWithTheNameInside",
         "X-Content-Length: 5abc\r\nContent-Length-Extra: x\r\nContent-Length: 3\r\n",
         Framing::Valid, 3},
        {"NoLengthField", "Content-Type: text/plain\r\n", Framing::Absent},
        {"WhiteSpaceOnly", "Content-Length: \t \r\n", Framing::Invalid},
    };
}

class ContentLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ContentLength, ReadsTheFraming) {
    const LengthCase &c = GetParam();
    const winhttp::ContentLengthFields fields =
        winhttp::readContentLength("HTTP/1.1 200 OK\r\n" + c.lines + "\r\n");
    EXPECT_EQ(fields.framing, c.framing);
    if (c.framing == Framing::Valid) {
        EXPECT_EQ(fields.length, c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Heads, ContentLength, ::testing::ValuesIn(lengthCases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::test
