// Each way an exchange fails, with the error number and the call (dwResult) it is reported for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "network/loopback_ports.h"
#include "process/scoped_environment.h"
#include "server/scripted_server.h"
#include "standin/exchange_driver.h"
#include "standin/notification_log.h"
#include "standin/table_test.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

// Drives one exchange per table row into a failure and checks the pair the driver recorded, the
// call and the error number. Peer selects what stands at the other end, and the test sets up that
// listener or host name before it starts the driver. The call follows how far the exchange got:
// resolving, connecting and building the request count for the send, the response head for the
// receive, and the body for the query for data. The last test makes the WinHTTP calls itself,
// because it depends on the moment at which they are made.
enum class Peer { Server, RefusedPort, UnresolvableName, SaturatedListener };

struct FailureCase {
    const char *name;
    Peer peer;
    // Must be set when peer is Server, where the test dereferences it without a check; the other
    // peers leave it empty.
    std::optional<Reply> reply;
    DWORD_PTR api;
    DWORD error;
    // Rows are filled by position, so one that sets a later field must write out those before it,
    // as the 0, 0 ahead of a proxy does.
    DWORD connectTimeoutMs = 0;
    DWORD receiveTimeoutMs = 0;
    const char *proxy = nullptr;  // http_proxy for the case
    size_t headerBytes = 0;       // one additional request header of about that size
};

// Exceeds a size with many short lines instead of one long one. A filler line takes 114 to 116
// bytes, depending on the digits of i, so 66 KiB (67584 bytes) needs 584 of them after the first
// 36 bytes. The result is at least the size asked for, plus the blank line that ends the head.
std::string manyHeaders(size_t bytes) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    for (int i = 0; head.size() < bytes; ++i) {
        head += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'f') + "\r\n";
    }
    return head + "\r\n";
}

std::vector<FailureCase> failureCases() {
    // Announces 1000 bytes; the rows that use it send 10, so 990 are still owed when the
    // connection closes, resets or falls silent.
    const std::string lengthHead = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    // Chunk sizes are hexadecimal: "10" in a row below announces 16 bytes, of which 3 arrive, and
    // "zz" is no number at all.
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The oversized heads take different paths to one error: many short lines, a 70 KiB line below
    // libcurl's own line limit, and a 200 KiB line above it. These replies do not close, so the
    // size itself has to cause the failure. The 50 ms pause before the reset gives the client time
    // to take in the head and the first bytes; a reset can discard data not yet read, and the
    // failure would then fall on an earlier call.
    return {
        {"RefusedPort", Peer::RefusedPort, std::nullopt, API_SEND_REQUEST,
         ERROR_WINHTTP_CANNOT_CONNECT},
        {"UnresolvableName", Peer::UnresolvableName, std::nullopt, API_SEND_REQUEST,
         ERROR_WINHTTP_NAME_NOT_RESOLVED},
        {"UnresolvableProxy", Peer::Server, Reply::withLength(200, "x"), API_SEND_REQUEST,
         ERROR_WINHTTP_NAME_NOT_RESOLVED, 0, 0, "http://no-such-proxy.tavrel.invalid:3128"},
        {"ConnectTimeout", Peer::SaturatedListener, std::nullopt, API_SEND_REQUEST,
         ERROR_WINHTTP_TIMEOUT, 300},
        {"GarbageStatusLine", Peer::Server, Reply().send("GARBAGE\r\n\r\n").close(),
         API_RECEIVE_RESPONSE, ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"NonNumericStatus", Peer::Server, Reply().send("HTTP/1.1 abc OK\r\n\r\n").close(),
         API_RECEIVE_RESPONSE, ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"HeadOver64KiB", Peer::Server, Reply().send(manyHeaders(66 * 1024) + "ok"),
         API_RECEIVE_RESPONSE, ERROR_WINHTTP_HEADER_SIZE_OVERFLOW},
        {"HeaderLineOver64KiB", Peer::Server,
         Reply().send("HTTP/1.1 200 OK\r\nX-Big: " + std::string(70 * 1024, 'b') + "\r\n\r\n"),
         API_RECEIVE_RESPONSE, ERROR_WINHTTP_HEADER_SIZE_OVERFLOW},
        {"HeaderLineOverCurlLimit", Peer::Server,
         Reply().send("HTTP/1.1 200 OK\r\nX-Big: " + std::string(200 * 1024, 'b') + "\r\n\r\n"),
         API_RECEIVE_RESPONSE, ERROR_WINHTTP_HEADER_SIZE_OVERFLOW},
        {"EmptyReply", Peer::Server, Reply().close(), API_RECEIVE_RESPONSE,
         ERROR_WINHTTP_CONNECTION_ERROR},
        {"ClosedInsideHead", Peer::Server,
         Reply().send("HTTP/1.1 200 OK\r\nConnection: cl").close(), API_RECEIVE_RESPONSE,
         ERROR_WINHTTP_CONNECTION_ERROR},
        {"ContentLengthOverflow", Peer::Server,
         Reply()
             .send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nhello")
             .close(),
         API_RECEIVE_RESPONSE, ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"BodyShorterThanAnnounced", Peer::Server, Reply().send(lengthHead + "only ten b").close(),
         API_QUERY_DATA_AVAILABLE, ERROR_WINHTTP_CONNECTION_ERROR},
        {"ResetMidBody", Peer::Server, Reply().send(lengthHead + "only ten b").pause(50ms).reset(),
         API_QUERY_DATA_AVAILABLE, ERROR_WINHTTP_CONNECTION_ERROR},
        {"BrokenChunkSize", Peer::Server, Reply().send(chunkedHead + "3\r\nabc\r\nzz\r\n"),
         API_QUERY_DATA_AVAILABLE, ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"ChunkedClosedEarly", Peer::Server, Reply().send(chunkedHead + "10\r\nabc").close(),
         API_QUERY_DATA_AVAILABLE, ERROR_WINHTTP_CONNECTION_ERROR},
        // libcurl refuses to build a request over 1 MiB; nothing has been sent.
        {"RequestOverCurlLimit", Peer::Server, Reply::withLength(200, "x"), API_SEND_REQUEST,
         ERROR_NOT_ENOUGH_MEMORY, 0, 0, nullptr, 1100 * 1024},
        {"SilentBeforeHead", Peer::Server, Reply().hang(), API_RECEIVE_RESPONSE,
         ERROR_WINHTTP_TIMEOUT, 0, 300},
        {"SilentMidBody", Peer::Server, Reply().send(lengthHead + "only ten b").hang(),
         API_QUERY_DATA_AVAILABLE, ERROR_WINHTTP_TIMEOUT, 0, 300},
    };
}

class Failure : public StandinTableTest<FailureCase> {};

TEST_P(Failure, IsReportedWithItsErrorAndCall) {
    const FailureCase &c = GetParam();
    // SetUp has already cleared the proxies, so this setting survives; it has to be in place
    // before the driver starts.
    if (c.proxy != nullptr) {
        environment_.set("http_proxy", c.proxy);
    }
    ScriptedServer server;
    // Built only for the rows that need them, and declared ahead of the driver so that they are
    // destroyed after it and hold their ports for the whole exchange.
    std::optional<ClosedPort> refusing;
    std::optional<SaturatedListener> saturated;
    std::wstring host = L"127.0.0.1";
    INTERNET_PORT port = 0;
    switch (c.peer) {
        case Peer::Server:
            // A fallback answers whatever path is asked for. In the row with the unresolvable
            // proxy the server could answer, so the failure can come only from the proxy's name.
            server.setFallback(*c.reply);
            port = server.port();
            break;
        case Peer::RefusedPort:
            refusing.emplace();
            port = refusing->port();
            break;
        case Peer::UnresolvableName:
            // The .invalid domain is reserved, so no public name server can make this name
            // resolve.
            host = L"no-such-host.tavrel.invalid";
            port = 80;
            break;
        case Peer::SaturatedListener:
            saturated.emplace();
            port = saturated->port();
            break;
    }
    // Stops when a helper has no port to offer; connecting to port 0 would produce an unrelated
    // failure.
    ASSERT_NE(port, 0);

    ExchangeOptions options;
    options.connectTimeoutMs = c.connectTimeoutMs;
    options.receiveTimeoutMs = c.receiveTimeoutMs;
    if (c.headerBytes != 0) {
        options.headers = L"X-Big: " + std::wstring(c.headerBytes, L'b');
    }
    ExchangeDriver driver;
    ASSERT_TRUE(driver.start(host, port, L"/", options)) << driver.startError();
    // Far longer than the 300 ms time-outs in the table, so an error that is never reported shows
    // up here.
    ASSERT_TRUE(driver.wait(20s));
    // Compares both halves together: the right error reported for the wrong call fails too.
    EXPECT_EQ(driver.failure(), std::make_pair(c.api, c.error));
    // A failure ends the exchange: nothing follows the error notification.
    auto notes = driver.notifications();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().status, static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_REQUEST_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Cases, Failure, ::testing::ValuesIn(failureCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A transfer paused because nobody reads is not silent: the receive time-out must not end it.
TEST(ReceiveTimeout, DoesNotRunWhileTheReaderHoldsBack) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    ScriptedServer server;
    // At 1 MiB the body is much larger than a first batch of 64 KiB, so most of it is still
    // outstanding while nobody reads.
    const std::string body(1024 * 1024, 'p');
    server.route("/", Reply::withLength(200, body));
    OpenRequest open(L"127.0.0.1", server.port(), L"/");
    DWORD timeout = 200;
    // The last argument is the size of the DWORD in bytes. The option is set before the send, so
    // it covers the whole exchange.
    ASSERT_TRUE(WinHttpSetOption(open.request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &timeout, 4));
    NotificationLog log;
    ASSERT_TRUE(open.send(log));
    ASSERT_EQ(log.nextStatus(), static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE));
    // 700 ms is more than three times the 200 ms time-out, so a clock that kept running would have
    // expired.
    std::this_thread::sleep_for(700ms);  // head and first batch arrive; the transfer pauses
    ASSERT_TRUE(WinHttpReceiveResponse(open.request, nullptr));
    ASSERT_EQ(log.nextStatus(), static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE));
    // The second wait covers the other idle stretch, after the headers are reported and before any
    // data is asked for.
    std::this_thread::sleep_for(700ms);
    size_t received = 0;
    std::vector<char> buffer(body.size());
    // One call is outstanding at a time: ask, wait for the report, read that many bytes, wait for
    // completion. The buffer must stay in place until the read completes.
    for (;;) {
        ASSERT_TRUE(WinHttpQueryDataAvailable(open.request, nullptr));
        RecordedNotification n;
        ASSERT_TRUE(log.next(n));
        ASSERT_EQ(n.status, static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE))
            << "error " << n.error;
        if (n.count == 0) {
            break;
        }
        // Keeps the read inside the buffer even if more is reported than the body holds.
        ASSERT_LE(received + n.count, buffer.size());
        ASSERT_TRUE(WinHttpReadData(open.request, buffer.data() + received, n.count, nullptr));
        ASSERT_TRUE(log.next(n));
        ASSERT_EQ(n.status, static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_READ_COMPLETE));
        // n was overwritten by the read's own notification, so the advance uses the bytes actually
        // read.
        received += n.bytesRead;
    }
    EXPECT_EQ(received, body.size());
    EXPECT_EQ(std::string(buffer.data(), received), body);
}

}  // namespace
}  // namespace tavrel::test
