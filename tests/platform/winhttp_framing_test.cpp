// How the stand-in frames a response's body: Content-Length values that are not one decimal
// number are an invalid response (12152 on the receive), never a body cut at whatever libcurl
// made of them; interim responses are read past; bytes after a body of known length, or a
// broken chunked coding, are never part of the body.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "process/scoped_environment.h"
#include "server/scripted_server.h"
#include "standin/exchange_driver.h"
#include "standin/table_test.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

struct FramingCase {
    const char *name;
    Reply reply;
    std::optional<std::string> body;  // the body delivered; none: the exchange fails
    DWORD_PTR api = 0;                // the failure, when the exchange fails
    DWORD error = 0;
};

const std::string kTenBytes = "helloworld";

// Content-Length header lines (each ended by CR LF), then ten body bytes and the close.
Reply withLengthLines(const std::string &lines, int status = 200) {
    return Reply()
        .send("HTTP/1.1 " + std::to_string(status) + " X\r\n" + lines + "\r\n" + kTenBytes)
        .close();
}

FramingCase invalid(const char *name, Reply reply) {
    return {name, std::move(reply), std::nullopt, API_RECEIVE_RESPONSE,
            ERROR_WINHTTP_INVALID_SERVER_RESPONSE};
}

FramingCase delivers(const char *name, Reply reply, std::string body) {
    return {name, std::move(reply), std::move(body)};
}

std::vector<FramingCase> framingCases() {
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string lengthFive = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    return {
        // Values that do not frame the body.
        invalid("TwoDifferentFields",
                withLengthLines("Content-Length: 10\r\nContent-Length: 5\r\n")),
        invalid("ListOfDifferentValues", withLengthLines("Content-Length: 5, 10\r\n")),
        invalid("HexadecimalValue", withLengthLines("Content-Length: 0x5\r\n")),
        invalid("DigitsThenLetters", withLengthLines("Content-Length: 5abc\r\n")),
        invalid("SignedValue", withLengthLines("Content-Length: +5\r\n")),
        invalid("SpaceInsideValue", withLengthLines("Content-Length: 1 0\r\n")),
        invalid("EmptyValue", withLengthLines("Content-Length:\r\n")),
        invalid("OnlyACommaInTheList", withLengthLines("Content-Length: ,\r\n")),
        invalid("EmptyFieldBesideANumber",
                withLengthLines("Content-Length: 5\r\nContent-Length: \r\n")),
        invalid("FoldedSecondValue", withLengthLines("content-length: 5\r\n 10\r\n")),
        invalid("RedirectWithDifferentValues",
                withLengthLines("Location: /next\r\nContent-Length: 0, 10\r\n", 302)),
        // Values that do: one decimal number, however often it is given.
        delivers("SameValueInTwoFields",
                 withLengthLines("Content-Length: 5\r\nContent-Length: 5\r\n"), "hello"),
        delivers("ListOfSameValues", withLengthLines("Content-Length: 5,5, 5\r\n"), "hello"),
        delivers("WhiteSpaceAroundValues", withLengthLines("Content-Length: \t5 ,\t 5\t \r\n"),
                 "hello"),
        delivers("EmptyListElementsIgnored", withLengthLines("Content-Length: 5,,5,\r\n"), "hello"),
        delivers("LeadingZeros", withLengthLines("CONTENT-LENGTH: 005\r\n"), "hello"),
        // The chunked coding overrides any length; a 204 has no body whatever its head says.
        delivers("ChunkedOverridesLength",
                 Reply()
                     .send("HTTP/1.1 200 OK\r\nContent-Length: 5abc\r\nTransfer-Encoding: "
                           "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
                     .close(),
                 "abc"),
        delivers("NoContentIgnoresLength", withLengthLines("Content-Length: 5abc\r\n", 204), ""),
        delivers("ChunkedOverridesLengthBeforeIt",
                 Reply()
                     .send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: "
                           "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                     .close(),
                 "hello"),
        // libcurl refuses a Content-Length without leading digits wherever it stands.
        invalid("ChunkedBesideLengthWithoutDigits",
                Reply()
                    .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: "
                          "abc\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                    .close()),
        // Only the chunked coding is removed; a coding applied before it is passed on as sent.
        delivers("CodingBeforeChunkedPassedOn",
                 Reply()
                     .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                           "5\r\nhello\r\n0\r\n\r\n")
                     .close(),
                 "hello"),
        // A Transfer-Encoding whose final coding is not chunked runs to the close in a coding
        // the stand-in does not remove, so the body cannot be handed over as sent (RFC 9112
        // §6.3); chunked twice is a framing no sender may use (§6.1).
        invalid("ChunkedNotTheFinalCoding",
                Reply()
                    .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"
                          "3\r\nabc\r\n0\r\n\r\n")
                    .close()),
        invalid("ChunkedNotTheFinalCodingOfPlainBytes",
                Reply()
                    .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + kTenBytes)
                    .close()),
        invalid("ChunkedInAnEarlierField",
                Reply()
                    .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
                          "gzip\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                    .close()),
        invalid("OtherCodingAlone", withLengthLines("Transfer-Encoding: gzip\r\n")),
        invalid("OtherCodingOverridesLength",
                withLengthLines("Transfer-Encoding: gzip\r\nContent-Length: 5\r\n")),
        invalid("ChunkedWithParameter",
                Reply()
                    .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked;x=1\r\n\r\n"
                          "5\r\nhello\r\n0\r\n\r\n")
                    .close()),
        invalid("ChunkedTwice",
                Reply()
                    .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, chunked\r\n\r\n"
                          "5\r\nhello\r\n0\r\n\r\n")
                    .close()),
        // An HTTP/1.0 message with Transfer-Encoding has faulty framing, whatever else its head
        // says (RFC 9112 §6.1).
        invalid("Http10WithChunked",
                Reply()
                    .send("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: "
                          "5abc\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                    .close()),
        invalid("Http10WithChunkedAlone",
                Reply()
                    .send("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5\r\nhello\r\n0\r\n\r\n")
                    .close()),
        // The request asked for no upgrade: a 101 is an answer it cannot use, alone or before
        // another response.
        invalid("UnaskedSwitchingProtocols",
                Reply().send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n").close()),
        invalid("UnaskedSwitchingProtocolsBeforeFinal",
                Reply()
                    .send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n" + lengthFive +
                          "hello")
                    .close()),
        // Interim responses come before the final one and are read past.
        delivers("ContinueBeforeFinal",
                 Reply().send("HTTP/1.1 100 Continue\r\n\r\n" + lengthFive + "hello").close(),
                 "hello"),
        delivers("EarlyHintsBeforeFinal",
                 Reply()
                     .send("HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n" +
                           lengthFive + "hello")
                     .close(),
                 "hello"),
        // A body of known length ends there, whatever follows it on the connection.
        delivers("BytesPastLength", Reply().send(lengthFive + "hello" + " and more").close(),
                 "hello"),
        // A chunked body is whole only with its last chunk and the blank line after it.
        {"ChunkedCutBeforeLastChunk", Reply().send(chunkedHead + "5\r\nhello\r\n").close(),
         std::nullopt, API_QUERY_DATA_AVAILABLE, ERROR_WINHTTP_CONNECTION_ERROR},
        {"ChunkedCutInsideLastChunk", Reply().send(chunkedHead + "5\r\nhello\r\n0\r\n").close(),
         std::nullopt, API_QUERY_DATA_AVAILABLE, ERROR_WINHTTP_CONNECTION_ERROR},
        // A chunk-size line is read as libcurl reads it: its leading hexadecimal digits are the
        // size, and the rest of the line is passed over like an extension.
        delivers("ChunkSizeWithTrailingLetters",
                 Reply().send(chunkedHead + "5zzz\r\nhello\r\n0\r\n\r\n").close(), "hello"),
        {"ChunkSizeReadFromAWordsLeadingDigit",
         Reply().send(chunkedHead + "chunked-encoding5\r\nhello\r\n0\r\n").close(), std::nullopt,
         API_QUERY_DATA_AVAILABLE, ERROR_WINHTTP_CONNECTION_ERROR},
        {"ChunkSizeWithoutLeadingDigit",
         Reply().send(chunkedHead + " 5\r\nhello\r\n0\r\n\r\n").close(), std::nullopt,
         API_QUERY_DATA_AVAILABLE, ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"ChunkDataLongerThanItsSize",
         Reply().send(chunkedHead + "5\r\nhello, world\r\n0\r\n\r\n").close(), std::nullopt,
         API_QUERY_DATA_AVAILABLE, ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
    };
}

class Framing : public StandinTableTest<FramingCase> {};

TEST_P(Framing, DeliversTheFramedBodyOrFails) {
    const FramingCase &c = GetParam();
    ScriptedServer server;
    server.route("/", c.reply);
    server.route("/next", Reply::withLength(200, "redirected"));
    ExchangeDriver driver;
    ASSERT_TRUE(driver.start(L"127.0.0.1", server.port(), L"/")) << driver.startError();
    ASSERT_TRUE(driver.wait(20s));
    if (c.body) {
        EXPECT_EQ(driver.failure(), std::make_pair(DWORD_PTR{0}, DWORD{0}));
        EXPECT_EQ(driver.body(), *c.body);
    } else {
        EXPECT_EQ(driver.failure(), std::make_pair(c.api, c.error));
        // What came of a bad framing is never handed over as body.
        if (c.api == API_RECEIVE_RESPONSE) {
            EXPECT_EQ(driver.body(), "");
        }
    }
}

// Bytes that follow a body of known length after it was read leave the connection in no known
// state: the next request, of another session, gets a connection of its own and its own answer.
TEST_F(Framing, BytesPastLengthNeverReachTheNextRequest) {
    ScriptedServer server;
    server.route("/first", Reply()
                               .send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel")
                               .pause(20ms)
                               .send("lo world"));
    server.route("/second", Reply::withLength(200, "second"));
    for (const auto &[path, body] :
         {std::pair{L"/first", "hello"}, std::pair{L"/second", "second"}}) {
        ExchangeDriver driver;
        ASSERT_TRUE(driver.start(L"127.0.0.1", server.port(), path)) << driver.startError();
        ASSERT_TRUE(driver.wait(20s));
        EXPECT_EQ(driver.failure(), std::make_pair(DWORD_PTR{0}, DWORD{0}));
        EXPECT_EQ(driver.body(), body);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, Framing, ::testing::ValuesIn(framingCases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::test
