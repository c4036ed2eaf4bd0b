// A GET through the real engine against the scripted server: what the server saw on the wire,
// the body and head the caller received, and the order of the notifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/scoped_environment.h"
#include "server/scripted_server.h"
#include "standin/exchange_driver.h"
#include "standin/table_test.h"
#include "text/ascii_text.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

struct ExchangeCase {
    const char *name;
    Reply reply;
    std::string body;        // what the caller must receive
    std::string statusLine;  // first line of the raw headers
};

std::vector<ExchangeCase> exchangeCases() {
    // The empty piece between "abc" and "defgh" must not end the chunked body, which totals 3 + 5
    // + 70000 = 70008 bytes. The two long bodies exceed 64 KiB. The body with zero bytes needs its
    // explicit length of 5, because a string built from the literal alone would stop after "a".
    return {
        {"Length", Reply::withLength(200, "hello, world"), "hello, world", "HTTP/1.1 200 OK"},
        {"Chunked", Reply::chunked(200, {"abc", "", "defgh", std::string(70000, 'x')}),
         "abcdefgh" + std::string(70000, 'x'), "HTTP/1.1 200 OK"},
        {"CloseDelimited", Reply::closeDelimited(200, std::string(100000, 'c')),
         std::string(100000, 'c'), "HTTP/1.1 200 OK"},
        {"EmptyWithLength", Reply::withLength(200, ""), "", "HTTP/1.1 200 OK"},
        {"NoContent", Reply::withLength(204, ""), "", "HTTP/1.1 204 No Content"},
        {"NotFoundWithBody", Reply::withLength(404, "no such page"), "no such page",
         "HTTP/1.1 404 Not Found"},
        {"ZeroBytesInBody", Reply::withLength(200, std::string("a\0b\0c", 5)),
         std::string("a\0b\0c", 5), "HTTP/1.1 200 OK"},
    };
}

class Exchange : public StandinTableTest<ExchangeCase> {};

TEST_P(Exchange, DeliversTheBodyAndSendsAPlainGet) {
    const ExchangeCase &c = GetParam();
    ScriptedServer server;
    // The query is part of the route, and the same text must come back as the recorded target.
    server.route("/page?x=1", c.reply);

    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url("/page?x=1"))) << driver.startError();
    ASSERT_TRUE(driver.wait());

    EXPECT_EQ(driver.failure().second, 0u);
    EXPECT_EQ(driver.body(), c.body);
    const std::string headers = narrow(driver.headers());
    // If there is no CR LF, find gives npos and the whole head is compared, so a mismatch shows
    // everything received.
    EXPECT_EQ(headers.substr(0, headers.find("\r\n")), c.statusLine);
    // On a shorter string, size() - 4 would wrap around and substr would throw.
    ASSERT_GE(headers.size(), 4u);
    EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");

    // Send, then headers, then data/read pairs ending in a report of 0.
    auto notes = driver.notifications();
    // Three is the count for an empty body: send, headers and the report of 0. The pair loop below
    // then does not run.
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[0].status, static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE));
    EXPECT_EQ(notes[1].status, static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE));
    EXPECT_EQ(notes.back().status, static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE));
    EXPECT_EQ(notes.back().count, 0u);
    // With one read there are five entries: i = 2 checks entries 2 and 3, and the loop stops at i
    // = 4, the report of 0 already checked. An even count fails, because the last entry would have
    // to be both a data report and a completed read.
    for (size_t i = 2; i + 1 < notes.size(); i += 2) {
        EXPECT_EQ(notes[i].status, static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE));
        EXPECT_EQ(notes[i + 1].status, static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_READ_COMPLETE));
        // A read must deliver exactly the number of bytes reported just before it.
        EXPECT_EQ(notes[i].count, notes[i + 1].bytesRead);
    }

    ASSERT_TRUE(server.waitForRequests(1, 5s));
    const RecordedRequest request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/page?x=1");
    EXPECT_EQ(request.version, "HTTP/1.1");
    // header() gives null for an absent header, so the fatal check has to come before the
    // dereference.
    ASSERT_NE(request.header("Host"), nullptr);
    EXPECT_EQ(*request.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    ASSERT_NE(request.header("User-Agent"), nullptr);
    EXPECT_EQ(*request.header("User-Agent"), "Tavrel/1.0");
    // libcurl adds an Accept header of its own unless it is told not to, so this null is not its
    // default behaviour.
    EXPECT_EQ(request.header("Accept"), nullptr);
    EXPECT_EQ(request.header("Accept-Encoding"), nullptr);
    EXPECT_EQ(request.header("Content-Length"), nullptr);
    EXPECT_EQ(request.body, "");
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Replies, Exchange, ::testing::ValuesIn(exchangeCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ExchangeHead, RawHeadersAreTheFinalHeadWithCrLfLines) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    ScriptedServer server;
    // X-One ends in a bare LF here. The byte e9 followed by "t" is not valid UTF-8, so decoding
    // the head as UTF-8 could not give the expected U+00E9.
    server.route("/", Reply().send("HTTP/1.1 200 OK\r\nX-One: 1\nX-Two: \xe9t\xe9\r\n"
                                   "Content-Length: 2\r\n\r\nok"));
    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url("/")));
    ASSERT_TRUE(driver.wait());
    EXPECT_EQ(driver.body(), "ok");
    // Lines end in CR LF whatever the server used; bytes map to the same code points.
    EXPECT_EQ(driver.headers(),
              L"HTTP/1.1 200 OK\r\nX-One: 1\r\nX-Two: \u00e9t\u00e9\r\nContent-Length: 2\r\n\r\n");
}

TEST(ExchangeProxy, GoesThroughHttpProxyInAbsoluteForm) {
    ScriptedServer proxy;
    proxy.route("/through/proxy", Reply::withLength(200, "proxied"));
    ScopedEnvironment environment;
    // Clearing comes before setting, so that the proxy given here is the one in force.
    environment.withoutProxies().set("http_proxy", proxy.proxyUrl());

    // The origin's name is never resolved: the proxy is asked for it.
    ExchangeDriver driver;
    ASSERT_TRUE(driver.start(L"origin.tavrel.test", 8080, L"/through/proxy"));
    ASSERT_TRUE(driver.wait());
    EXPECT_EQ(driver.failure().second, 0u);
    EXPECT_EQ(driver.body(), "proxied");
    ASSERT_TRUE(proxy.waitForRequests(1, 5s));
    const RecordedRequest request = proxy.requests().at(0);
    // A proxy gets the full URL as the target. The port appears here and in Host because 8080 is
    // not the default for http, and Host names the origin, not the proxy.
    EXPECT_EQ(request.target, "http://origin.tavrel.test:8080/through/proxy");
    ASSERT_NE(request.header("Host"), nullptr);
    EXPECT_EQ(*request.header("Host"), "origin.tavrel.test:8080");
    EXPECT_EQ(request.header("Accept"), nullptr);
}

}  // namespace
}  // namespace tavrel::test
