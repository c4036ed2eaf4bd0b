// How the server plays steps on a connection, keeps it, ends it, and stops.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "raw_client.h"
#include "server/scripted_server.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// No Connection field, so an HTTP/1.1 server may keep the connection open; the blank line ends the
// head and no body follows.
const std::string kGet = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";

// Reuse is proved by the accept count at the end: three requests but one connection. The replies
// alone would look the same over three sockets.
TEST(Connection, ServesRequestsOneAfterAnotherOnOneConnectionUntilAskedToClose) {
    ScriptedServer server;
    server.route("/a", Reply::withLength(200, "first"));
    server.route("/b", Reply::redirect(301, "/a"));
    RawClient client(server.port());
    ASSERT_TRUE(client.send("GET /a HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_EQ(client.readResponse(5s), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
    ASSERT_TRUE(client.send("GET /b HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_EQ(client.readResponse(5s),
              "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\nLocation: /a\r\n\r\n");
    // The wish to close is in the request, so the reply bytes match the first answer and only the
    // end of the stream differs. readToEnd returns as soon as it sees that end; 5 s is a ceiling,
    // not a wait.
    ASSERT_TRUE(client.send("GET /a HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
    RawClient::End end;
    EXPECT_EQ(client.readToEnd(5s, &end), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
    EXPECT_EQ(end, RawClient::End::Eof);

    EXPECT_EQ(server.connectionsAccepted(), 1u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/b");
}

struct EndingCase {
    std::string name;
    Reply reply;
    RawClient::End end;
};

class Ending : public testing::TestWithParam<EndingCase> {};

// The scripted head promises 10 body bytes but only the 4 of "half" follow, so the client must
// read to the end of the stream; reading by Content-Length would fall short.
TEST_P(Ending, ClientSeesTheScriptedEndAfterTheBytes) {
    ScriptedServer server;
    server.route("/", GetParam().reply);
    RawClient client(server.port());
    ASSERT_TRUE(client.send(kGet));
    RawClient::End end;
    const std::string bytes = client.readToEnd(5s, &end);
    EXPECT_EQ(end, GetParam().end);
    // Bytes are compared only after an orderly end, because a TCP reset may discard data that the
    // client has not read yet.
    if (end == RawClient::End::Eof) {
        EXPECT_EQ(bytes, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
    }
}

// In the last row a step played after close() would show up as "halfmore" or as a different end.
INSTANTIATE_TEST_SUITE_P(
    Steps, Ending,
    testing::ValuesIn(std::vector<EndingCase>{
        {"close", Reply().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf").close(),
         RawClient::End::Eof},
        {"reset",
         Reply().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf").pause(50ms).reset(),
         RawClient::End::Reset},
        {"stepsAfterCloseAreNotPlayed",
         Reply().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf").close().send("more"),
         RawClient::End::Eof},
    }),
    [](const auto &info) { return info.param.name; });

// readResponse must gather the body across the gaps: the head is 38 bytes and announces 6 more, so
// it goes on reading until it holds 44.
TEST(Connection, TrickleAndPauseDeliverEveryByteInOrder) {
    ScriptedServer server;
    server.route("/", Reply()
                          .send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n")
                          .trickle("abc", 5ms)
                          .pause(20ms)
                          .trickle("def", 1ms));
    RawClient client(server.port());
    ASSERT_TRUE(client.send(kGet));
    EXPECT_EQ(client.readResponse(5s), "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef");
}

// Each row leaves a connection blocked in a step that would outlast the test; the destructor
// must cut it short, and the client then sees the connection end.
class StopsWithin : public testing::TestWithParam<Reply> {};

TEST_P(StopsWithin, DestructorCutsABlockedReplyShort) {
    // Held by pointer so that the server can be destroyed at a chosen moment while both clients
    // are still connected.
    auto server = std::make_unique<ScriptedServer>();
    server->route("/", GetParam());
    RawClient client(server->port());
    RawClient idle(server->port());  // a peer that never sends a head
    ASSERT_TRUE(client.send(kGet));
    // The wait proves that the request was recorded, not that its reply has begun; the short sleep
    // after it gives the reply time to reach the blocking step.
    ASSERT_TRUE(server->waitForRequests(1, 5s));
    std::this_thread::sleep_for(50ms);

    std::atomic<bool> destroyed{false};
    // Destruction runs on its own thread so that this one can measure it; the flag is atomic
    // because both threads use it.
    std::thread stopper([&] {
        server.reset();
        destroyed = true;
    });
    const auto deadline = Clock::now() + 5s;
    while (!destroyed && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(destroyed) << "the server did not stop within 5 s";
    stopper.join();  // joins anyway so that a failure is reported rather than crashing
    RawClient::End end;
    client.readToEnd(5s, &end);
    // Eof, Reset and Error all pass, since a cut connection may end in more than one way. Open
    // would mean that readToEnd used up its 5 s without seeing an end.
    EXPECT_NE(end, RawClient::End::Open);
}

// The hour and the 10 minutes far exceed the 5 s deadline, so a destructor that waited for the
// step to finish would fail the test.
INSTANTIATE_TEST_SUITE_P(Steps, StopsWithin,
                         testing::Values(Reply().send("HTTP/1.1 200 OK\r\n").hang(),
                                         Reply().pause(std::chrono::hours(1)),
                                         Reply().trickle("HTTP/1.1 200 OK\r\n", 10min),
                                         // A body the client never reads: the write blocks.
                                         Reply::withLength(200, std::string(64 << 20, 'b'))));

TEST(Connection, LargeBodyArrivesIntact) {
    std::string body(64 << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i) {
        // Letters advance by 7 and by one more every 4096 bytes: index 0 gives 'a', 1 gives 'h',
        // 4096 gives 'v'. Data displaced by 4096 bytes therefore differs at every position, which
        // a constant fill would hide.
        body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    }
    ScriptedServer server;
    server.route("/", Reply::withLength(200, body));
    RawClient client(server.port());
    ASSERT_TRUE(client.send(kGet));
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n";
    const std::string response = client.readResponse(60s);
    // Must hold before the compares below, as compare throws when its start lies past the end of
    // the string.
    ASSERT_EQ(response.size(), head.size() + body.size());
    EXPECT_EQ(response.compare(0, head.size(), head), 0);
    // Compared as a bool so that a mismatch does not print two 64 MiB strings.
    EXPECT_TRUE(response.compare(head.size(), body.size(), body) == 0);
}

TEST(Connection, ServesManyConcurrentConnections) {
    constexpr size_t kClients = 200;
    ScriptedServer server;
    server.route("/", Reply().pause(100ms).send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    // RawClient can be neither copied nor moved, so the growing vector holds pointers.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (size_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.port()));
        ASSERT_TRUE(clients.back()->connected());
        ASSERT_TRUE(clients.back()->send(kGet));
    }
    // Every client is connected and waiting at once before any reads its answer.
    EXPECT_TRUE(server.waitForRequests(kClients, 10s));
    // Read in turn; answers for later clients wait in their sockets meanwhile.
    for (auto &client : clients) {
        EXPECT_EQ(client->readResponse(10s), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }
    EXPECT_EQ(server.connectionsAccepted(), kClients);
    EXPECT_EQ(server.requests().size(), kClients);
}

// Each pass opens a new socket and waits for Eof before the next begins. The ASSERTs stop at the
// first bad pass instead of repeating one failure up to 1000 times.
TEST(Connection, ManyShortConnectionsOneAfterAnother) {
    ScriptedServer server;
    server.route("/", Reply::withLength(200, "ok", {{"Connection", "close"}}));
    for (int i = 0; i < 1000; ++i) {
        RawClient client(server.port());
        ASSERT_TRUE(client.send(kGet));
        RawClient::End end;
        ASSERT_EQ(client.readToEnd(5s, &end),
                  "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        ASSERT_EQ(end, RawClient::End::Eof);
    }
    EXPECT_EQ(server.repliesPlayed(), 1000u);
}

}  // namespace
}  // namespace tavrel::test
