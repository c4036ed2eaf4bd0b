// What the server records of a request, and which route answers it.
#include <gtest/gtest.h>

#include "raw_client.h"
#include "server/scripted_server.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

TEST(RequestRecording, KeepsTheHeadByteForByteAndItsParts) {
    ScriptedServer server;
    // The odd spacing around the User-Agent value, the lower-case name and the repeated field are
    // deliberate: the raw head must keep them all, while the parsed value loses its outer spaces.
    const std::string head =
        "GET /page?q=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent:  Tavrel/1.0 \r\n"
        "accept: */*\r\nX-Twice: a\r\nX-Twice: b\r\n\r\n";
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(head));
    // No reply is read here, so this wait is what orders the server's recording before the checks.
    ASSERT_TRUE(server.waitForRequests(1, 5s));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest &request = requests[0];
    EXPECT_EQ(request.head, head);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/page?q=1");
    EXPECT_EQ(request.version, "HTTP/1.1");
    const std::vector<std::pair<std::string, std::string>> headers = {{"Host", "127.0.0.1"},
                                                                      {"User-Agent", "Tavrel/1.0"},
                                                                      {"accept", "*/*"},
                                                                      {"X-Twice", "a"},
                                                                      {"X-Twice", "b"}};
    // Compares order, spelling of names and duplicates at once; the repeated field stays as two
    // entries and is not merged.
    EXPECT_EQ(request.headers, headers);
    // Lookup ignores case and yields the first match, "a" rather than "b". A missing field gives
    // null, so this result is checked before it is dereferenced.
    ASSERT_NE(request.header("ACCEPT"), nullptr);
    EXPECT_EQ(*request.header("ACCEPT"), "*/*");
    EXPECT_EQ(*request.header("x-twice"), "a");
    EXPECT_EQ(request.header("Cookie"), nullptr);
    EXPECT_EQ(request.body, "");
}

// The 5 announced bytes come in two sends, "hel" with the head and "lo" later. As the body is
// checked right after the wait, a request may count as received only once its whole body is in.
TEST(RequestRecording, KeepsBytesSentBeyondTheHeadAsTheBody) {
    ScriptedServer server;
    RawClient client(server.port());
    ASSERT_TRUE(client.send("POST /in HTTP/1.1\r\nContent-Length: 5\r\n\r\nhel"));
    ASSERT_TRUE(client.send("lo"));
    ASSERT_TRUE(server.waitForRequests(1, 5s));
    EXPECT_EQ(server.requests()[0].body, "hello");
}

TEST(RequestRecording, ClosesOnAMalformedOrOversizedHeadWithoutRecordingIt) {
    const std::vector<std::string> heads = {
        "GARBAGE\r\n\r\n",
        "GET /x\r\nHost: a\r\n\r\n",
        "GET /x HTTP/1.1\r\nno colon here\r\n\r\n",
        "GET /x FTP/1.1\r\n\r\n",
        "GET /x HTTP/1.1\r\nX-Long: " + std::string(1100 * 1024, 'a'),
    };
    // One server takes all the bad heads in turn, so each must end only its own connection.
    ScriptedServer server;
    for (const auto &head : heads) {
        RawClient client(server.port());
        // The result is ignored because the server may close while the long head is still being
        // sent.
        client.send(head);
        RawClient::End end;
        EXPECT_EQ(client.readToEnd(5s, &end), "") << head.substr(0, 40);
        // Eof and Reset both pass: closing a socket that still holds unread bytes commonly sends a
        // reset.
        EXPECT_NE(end, RawClient::End::Open) << head.substr(0, 40);
    }
    EXPECT_TRUE(server.requests().empty());
}

struct RouteCase {
    std::string target;    // as the client sends it
    std::string expected;  // body of the reply that must answer
};

class Routing : public testing::TestWithParam<RouteCase> {};

TEST_P(Routing, PicksTheReplyByTargetOrByTheAbsoluteFormsPath) {
    ScriptedServer server;
    server.route("/", Reply::withLength(200, "root"));
    server.route("/x?y=1", Reply::withLength(200, "x with query"));
    server.route("/x", Reply::withLength(200, "x"));
    // The path /x of this target is routed too, so the row that asks for it shows that the full
    // target is tried before its path.
    server.route("http://exact.example/x", Reply::withLength(200, "exact absolute"));
    server.route("/later", Reply::withLength(200, "replaced"));
    // Same target as the line above: the later route replaces the earlier one.
    server.route("/later", Reply::withLength(200, "replacement"));

    RawClient client(server.port());
    ASSERT_TRUE(client.send("GET " + GetParam().target + " HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string response = client.readResponse(5s);
    const auto bodyStart = response.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos) << response;
    EXPECT_EQ(response.substr(bodyStart + 4), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Targets, Routing,
                         testing::ValuesIn(std::vector<RouteCase>{
                             {"/", "root"},
                             {"/x", "x"},
                             {"/x?y=1", "x with query"},
                             {"/later", "replacement"},
                             {"http://www.example.com/", "root"},
                             {"http://www.example.com", "root"},
                             {"http://www.example.com:8080/x?y=1", "x with query"},
                             {"http://www.example.com?y=1", "not found"},
                             {"http://exact.example/x", "exact absolute"},
                             {"https://other.example/x", "x"},
                             {"/nowhere", "not found"},
                         }));

TEST(RequestRecording, FallbackAnswersUnroutedTargets) {
    ScriptedServer server;
    // Replaces the built-in "not found" answer. The close in its header lets readToEnd stop at Eof
    // instead of waiting out its bound.
    server.setFallback(Reply::withLength(200, "anything", {{"Connection", "close"}}));
    RawClient client(server.port());
    ASSERT_TRUE(
        client.send("GET http://www.example.com/ HTTP/1.1\r\nHost: www.example.com\r\n\r\n"));
    RawClient::End end;
    EXPECT_EQ(client.readToEnd(5s, &end),
              "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nanything");
    EXPECT_EQ(end, RawClient::End::Eof);
}

}  // namespace
}  // namespace tavrel::test
