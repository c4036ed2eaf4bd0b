// The bytes each reply helper puts on the wire, and whether the connection stays open after.
#include <gtest/gtest.h>

#include "raw_client.h"
#include "server/scripted_server.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

struct ReplyCase {
    std::string name;
    Reply reply;
    std::string bytes;
    bool closes;  // the server ends the connection after the reply
};

// Two kinds of row expect a close: those whose head says Connection: close, and raw sends that
// give no length, where only the end of the stream can mark the end of the body.
std::vector<ReplyCase> replyCases() {
    return {
        {"withLength", Reply::withLength(200, "hello", {{"X-A", "1"}, {"X-B", "2"}}),
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A: 1\r\nX-B: 2\r\n\r\nhello", false},
        {"withLengthEmpty", Reply::withLength(404, ""),
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false},
        {"withLengthUncommonStatus", Reply::withLength(299, "x"),
         "HTTP/1.1 299 Status\r\nContent-Length: 1\r\n\r\nx", false},
        {"noContentCarriesNoBody", Reply::withLength(204, "ignored"),
         "HTTP/1.1 204 No Content\r\n\r\n", false},
        {"notModifiedCarriesNoBody", Reply::withLength(304, "ignored", {{"ETag", "\"v1\""}}),
         "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n", false},
        {"withLengthAskingToClose", Reply::withLength(200, "bye", {{"Connection", "close"}}),
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbye", true},
        {"chunked", Reply::chunked(200, {"hello", "", std::string(26, 'z')}, {{"X-A", "1"}}),
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-A: 1\r\n\r\n5\r\nhello\r\n1a\r\n" +
             std::string(26, 'z') + "\r\n0\r\n\r\n",
         false},
        {"closeDelimited", Reply::closeDelimited(200, "until the end", {{"X-A", "1"}}),
         "HTTP/1.1 200 OK\r\nConnection: close\r\nX-A: 1\r\n\r\nuntil the end", true},
        {"redirect", Reply::redirect(302, "/elsewhere"),
         "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: /elsewhere\r\n\r\n", false},
        {"rawWithoutFraming", Reply().send("HTTP/1.1 200 OK\r\n\r\nraw"),
         "HTTP/1.1 200 OK\r\n\r\nraw", true},
        {"rawGarbage", Reply().send("not http at all"), "not http at all", true},
    };
}

class ReplyBytes : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyBytes, ArriveExactlyAndLeaveTheConnectionAsTheyShould) {
    const ReplyCase &row = GetParam();
    ScriptedServer server;
    server.route("/", row.reply);
    RawClient client(server.port());
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
    // Reads no further than the expected length; anything the server sends beyond it is left for
    // the reads below, which collect it in `extra`.
    EXPECT_EQ(client.readExactly(row.bytes.size(), 5s), row.bytes);

    std::string extra;
    if (row.closes) {
        RawClient::End end;
        extra = client.readToEnd(5s, &end);
        EXPECT_EQ(end, RawClient::End::Eof);
    } else {
        // Still open, and answering the next request on the same connection.
        EXPECT_EQ(client.state(100ms, &extra), RawClient::End::Open);
        ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
        // A second full reply on the same socket shows that the first left no stray bytes and that
        // the route can be played again.
        EXPECT_EQ(client.readExactly(row.bytes.size(), 5s), row.bytes);
        EXPECT_EQ(server.connectionsAccepted(), 1u);
    }
    EXPECT_EQ(extra, "");
}

INSTANTIATE_TEST_SUITE_P(Helpers, ReplyBytes, testing::ValuesIn(replyCases()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace tavrel::test
