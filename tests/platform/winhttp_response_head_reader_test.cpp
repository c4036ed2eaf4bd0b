// The response head reader on its own: heads line by line, with what libcurl made of them, to a
// verdict. The engine's rows (winhttp_framing_test.cpp) send what a peer can; these cover the
// combinations of a head's fields and libcurl's reading that a peer cannot choose apart.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "winhttp/response_head_reader.h"

namespace tavrel::test {
namespace {

using Reader = winhttp::ResponseHeadReader;
using Verdict = Reader::Verdict;

struct HeadCase {
    const char *name;
    std::string head;  // one or more heads, each line ended by CR LF, each head by a blank line
    std::vector<Reader::LibcurlReading> readings;   // libcurl's, for each head in turn
    Verdict verdict;                                // on the last head
    std::optional<uint64_t> length = std::nullopt;  // Final: the body's length
};

void PrintTo(const HeadCase &c, std::ostream *os) {
    *os << c.name;
}

Reader::LibcurlReading curl(long status, std::optional<uint64_t> length = std::nullopt,
                            bool http10 = false) {
    return {status, http10, length};
}

std::string ok(const std::string &lines) {
    return "HTTP/1.1 200 OK\r\n" + lines + "\r\n";
}

std::vector<HeadCase> headCases() {
    return {
        // Transfer-Encoding frames the body when chunked is its final coding, and only then.
        {"Chunked", ok("Transfer-Encoding: chunked\r\n"), {curl(200)}, Verdict::Final},
        {"ChunkedInCapitals", ok("transfer-encoding: CHUNKED\r\n"), {curl(200)}, Verdict::Final},
        {"ChunkedIgnoresLength",
         ok("Content-Length: 5abc\r\nTransfer-Encoding: chunked\r\n"),
         {curl(200)},
         Verdict::Final},
        {"CodingsBeforeChunked",
         ok("Transfer-Encoding: gzip ,, x-odd,\tchunked \r\n"),
         {curl(200)},
         Verdict::Final},
        {"ChunkedLastOfTwoFields",
         ok("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"),
         {curl(200)},
         Verdict::Final},
        {"ChunkedNotLast",
         ok("Transfer-Encoding: chunked, gzip\r\n"),
         {curl(200)},
         Verdict::FaultyFraming},
        {"ChunkedInTheFirstOfTwoFields",
         ok("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n"),
         {curl(200)},
         Verdict::FaultyFraming},
        {"OtherCodingOnly",
         ok("Transfer-Encoding: gzip\r\nContent-Length: 5\r\n"),
         {curl(200)},
         Verdict::FaultyFraming},
        {"NoCodingAtAll", ok("Transfer-Encoding: , \r\n"), {curl(200)}, Verdict::FaultyFraming},
        {"ChunkedTwice",
         ok("Transfer-Encoding: chunked, chunked\r\n"),
         {curl(200)},
         Verdict::FaultyFraming},
        {"ChunkedWithAParameter",
         ok("Transfer-Encoding: chunked;q=1\r\n"),
         {curl(200)},
         Verdict::FaultyFraming},
        {"FoldedCodings",
         ok("Transfer-Encoding:\r\n chunked\r\n"),
         {curl(200)},
         Verdict::FaultyFraming},
        {"NameThatOnlyLooksLikeIt",
         ok("X-Transfer-Encoding: gzip\r\nContent-Length: 5\r\n"),
         {curl(200, 5)},
         Verdict::Final,
         5},
        {"ChunkedButLibcurlHasALength",
         ok("Transfer-Encoding: chunked\r\n"),
         {curl(200, 5)},
         Verdict::FaultyFraming},
        // HTTP/1.0 with Transfer-Encoding: faulty framing, whatever else the head says.
        {"Http10Chunked",
         ok("Transfer-Encoding: chunked\r\n"),
         {curl(200, std::nullopt, true)},
         Verdict::FaultyFraming},
        {"Http10ChunkedNoContent",
         ok("Transfer-Encoding: chunked\r\n"),
         {curl(204, std::nullopt, true)},
         Verdict::FaultyFraming},
        {"Http10WithLength", ok("Content-Length: 5\r\n"), {curl(200, 5, true)}, Verdict::Final, 5},
        // Content-Length frames the body when it is one number and libcurl read that number.
        {"Length", ok("Content-Length: 5\r\n"), {curl(200, 5)}, Verdict::Final, 5},
        {"LengthLibcurlReadOtherwise",
         ok("Content-Length: 5\r\n"),
         {curl(200, 6)},
         Verdict::FaultyFraming},
        {"LengthLibcurlFoundNone",
         ok("Content-Length: 5\r\n"),
         {curl(200)},
         Verdict::FaultyFraming},
        {"NoLengthButLibcurlHasOne", ok("X-A: 1\r\n"), {curl(200, 5)}, Verdict::FaultyFraming},
        {"ToTheClose", ok("X-A: 1\r\n"), {curl(200)}, Verdict::Final},
        {"InvalidLength", ok("Content-Length: 5abc\r\n"), {curl(200, 5)}, Verdict::FaultyFraming},
        {"NoContentIgnoresTheFields",
         ok("Content-Length: 5abc\r\nTransfer-Encoding: gzip\r\n"),
         {curl(204, 0)},
         Verdict::Final,
         0},
        // Interim responses, redirects.
        {"ContinueThenFinal",
         "HTTP/1.1 100 Continue\r\n\r\n" + ok("Content-Length: 2\r\n"),
         {curl(100), curl(200, 2)},
         Verdict::Final,
         2},
        {"Continue", "HTTP/1.1 100 Continue\r\n\r\n", {curl(100)}, Verdict::Interim},
        {"SwitchingProtocols",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n",
         {curl(101)},
         Verdict::FaultyFraming},
        {"Redirect",
         "HTTP/1.1 302 Found\r\nlocation: /next\r\nContent-Length: 0\r\n\r\n",
         {curl(302, 0)},
         Verdict::Redirect},
        {"RedirectWithEmptyLocation",
         "HTTP/1.1 302 Found\r\nLocation: \t\r\nContent-Length: 0\r\n\r\n",
         {curl(302, 0)},
         Verdict::Final,
         0},
        {"RedirectWithoutLocation",
         "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n",
         {curl(302, 0)},
         Verdict::Final,
         0},
        {"RedirectWithFaultyFraming",
         "HTTP/1.1 302 Found\r\nLocation: /next\r\nTransfer-Encoding: gzip\r\n\r\n",
         {curl(302)},
         Verdict::FaultyFraming},
        {"LocationOfAnInterimIsForgotten",
         "HTTP/1.1 103 Early Hints\r\nLocation: /next\r\n\r\nHTTP/1.1 302 Found\r\n\r\n",
         {curl(103), curl(302)},
         Verdict::Final},
    };
}

class ResponseHead : public ::testing::TestWithParam<HeadCase> {};

TEST_P(ResponseHead, ReadsTheVerdict) {
    const HeadCase &c = GetParam();
    Reader reader;
    Verdict verdict = Verdict::More;
    size_t heads = 0;
    size_t begin = 0;
    while (begin < c.head.size()) {
        const size_t end = c.head.find('\n', begin) + 1;
        verdict = reader.line(std::string_view(c.head).substr(begin, end - begin));
        begin = end;
        if (verdict == Verdict::Ended) {
            ASSERT_LT(heads, c.readings.size());
            verdict = reader.judge(c.readings[heads++]);
            if (begin < c.head.size()) {
                ASSERT_EQ(verdict, Verdict::Interim);
            }
        } else {
            ASSERT_EQ(verdict, Verdict::More);
        }
    }
    EXPECT_EQ(verdict, c.verdict);
    if (verdict == Verdict::Final) {
        EXPECT_EQ(reader.bodyLength(), c.length);
        // The final head alone, as received, ended by the blank line.
        const size_t last = c.head.rfind("HTTP/1.1 ");
        EXPECT_EQ(reader.takeHead(), c.head.substr(last));
    }
}

INSTANTIATE_TEST_SUITE_P(Heads, ResponseHead, ::testing::ValuesIn(headCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Every response of a hop is held to the limit on its own; a line end counts.
TEST(ResponseHeadLimit, CountsEachResponseOnItsOwn) {
    const std::string interim = "HTTP/1.1 103 Early Hints\r\n";
    const std::string filler(Reader::kHeadLimit - interim.size() - 3 * 2,
                             'x');  // "X:", two line ends
    Reader reader;
    for (int response = 0; response < 2; ++response) {
        EXPECT_EQ(reader.line(interim), Verdict::More);
        EXPECT_EQ(reader.line("X:" + filler + "\r\n"), Verdict::More);
        EXPECT_EQ(reader.line("\r\n"), Verdict::Ended);  // exactly the limit
        EXPECT_EQ(reader.judge(curl(103)), Verdict::Interim);
    }
    EXPECT_EQ(reader.line(interim), Verdict::More);
    EXPECT_EQ(reader.line("X:" + filler + "x\r\n"), Verdict::More);
    EXPECT_EQ(reader.line("\r\n"), Verdict::TooLarge);
}

}  // namespace
}  // namespace tavrel::test
