// The program's ordinary outcomes, one row each: shared by the plain console tests and the
// memory-checked runs.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "e2e/console_scenario.h"

namespace tavrel::test {

using namespace std::chrono_literals;

inline const std::string kBody = "<html><body>Hello from the scripted peer.</body></html>";
inline const std::string kLinesBody = "<html>\n<body>two lines</body>\r\n</html>\n";

// True when `target` is the absolute form of `url` (http, no port): with or without the default
// port written out, both spellings of the same URL.
inline bool isAbsoluteFormOf(const std::string &target, const std::string &url) {
    const std::string scheme = "http://";
    const size_t pathStart = url.find('/', scheme.size());
    const std::string withPort = url.substr(0, pathStart) + ":80" + url.substr(pathStart);
    return target == url || target == withPort;
}

// A head with Content-Length `length`, and the connection closed after the reply.
inline std::string headWithLength(size_t length, int status = 200) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

inline std::vector<ConsoleScenario> coreScenarios() {
    std::vector<ConsoleScenario> rows;

    rows.push_back(
        ConsoleScenario{"BodyPrintedTwice",
                        [](ScriptedServer &s) { s.route("/", Reply::withLength(200, kBody)); },
                        {twice(kBody)}});

    // Large enough for the program's large-array and huge-page paths (arrays and batches of
    // several MiB), with an odd length so that no array ends on a page boundary.
    {
        std::string large((8u << 20) + 3, '\0');
        for (size_t i = 0; i < large.size(); ++i) {
            large[i] = i % 64 == 63 ? '\n' : static_cast<char>('a' + i * 7 % 26);
        }
        rows.push_back(ConsoleScenario{
            "LargeBodyPrintedTwice",
            [large](ScriptedServer &s) { s.route("/", Reply::withLength(200, large)); },
            {twice(large)}});
    }

    rows.push_back(
        ConsoleScenario{"EmptyBodyPrintsNothing",
                        [](ScriptedServer &s) { s.route("/", Reply::withLength(200, "")); },
                        {""}});

    // The narrow copy keeps every byte, but printing stops at the first zero byte.
    rows.push_back(
        ConsoleScenario{"ZeroByteEndsEachCopy",
                        [](ScriptedServer &s) {
                            s.route("/", Reply::withLength(200, std::string("before\0after", 12)));
                        },
                        {"beforebefore"}});

    // Line ends are bytes like any other: the program adds and removes none. (A console in text
    // mode, as the Windows C runtime's, writes each LF as CR LF.)
    rows.push_back(
        ConsoleScenario{"LineEndsPrintedAsSent",
                        [](ScriptedServer &s) { s.route("/", Reply::withLength(200, kLinesBody)); },
                        {twice(kLinesBody)}});

    rows.push_back(
        ConsoleScenario{"ChunkedBodyReassembled",
                        [](ScriptedServer &s) {
                            s.route("/", Reply::chunked(200, {"<html>", "chunked", "</html>"}));
                        },
                        {twice("<html>chunked</html>")}});

    rows.push_back(
        ConsoleScenario{"CloseDelimitedBody",
                        [](ScriptedServer &s) { s.route("/", Reply::closeDelimited(200, kBody)); },
                        {twice(kBody)}});

    rows.push_back(
        ConsoleScenario{"RedirectFollowedThroughProxy",
                        [](ScriptedServer &s) {
                            s.route("/", Reply::redirect(302, "/moved"));
                            s.route("/moved", Reply::withLength(200, "moved here"));
                        },
                        {"moved heremoved here"}}
            .checking([](const ScriptedServer &s) {
                auto requests = s.requests();
                ASSERT_EQ(requests.size(), 2u);
                EXPECT_TRUE(isAbsoluteFormOf(requests[1].target, "http://www.example.com/moved"))
                    << requests[1].target;
            }));

    // Nothing listens on the proxy's port: the connect fails while the send is pending.
    rows.push_back(
        ConsoleScenario{"RefusedProxyPort",
                        [](ScriptedServer &) {},
                        {requestErrorText("WinHttpSendRequest", 12029, "API_SEND_REQUEST")}}
            .throughClosedPort());

    // Not HTTP at all: the failure arrives while the response receive is pending, which writes
    // no call name, so the name is still the send's.
    rows.push_back(ConsoleScenario{
        "GarbagePeer",
        [](ScriptedServer &s) {
            s.route("/", Reply().send("this is not an HTTP response\r\n\r\n").close());
        },
        {requestErrorText("WinHttpSendRequest", 12152, "API_RECEIVE_RESPONSE")}});

    // The head arrives whole, then the body stops short: the client is waiting in its data
    // query when the close is seen, so the query's name and result are reported and the partial
    // body is never printed.
    rows.push_back(ConsoleScenario{
        "TruncatedBody",
        [](ScriptedServer &s) {
            s.route("/", Reply()
                             .send(headWithLength(100))
                             .pause(200ms)
                             .send(std::string(40, 'x'))
                             .pause(100ms)
                             .close());
        },
        {requestErrorText("WinHttpQueryDataAvailable", 12030, "API_QUERY_DATA_AVAILABLE")}});

    rows.push_back(ConsoleScenario{
        "ArgumentsIgnored",
        [](ScriptedServer &s) { s.route("/", Reply::withLength(200, kBody)); },
        {twice(kBody)}}.withArguments({"--help", "http://127.0.0.1:1/", "-o", "/tmp/never", ""}));

    // An HTTP error status is a response like any other.
    rows.push_back(ConsoleScenario{
        "NotFoundBodyPrinted",
        [](ScriptedServer &s) { s.route("/", Reply::withLength(404, "<h1>Not Found</h1>")); },
        {twice("<h1>Not Found</h1>")}});

    // Credentials in the proxy variable must not reach the console, even on failure.
    rows.push_back(
        ConsoleScenario{"ProxyCredentialsNeverPrinted",
                        [](ScriptedServer &) {},
                        {requestErrorText("WinHttpSendRequest", 12029, "API_SEND_REQUEST")}}
            .throughClosedPort("user:secret@"));

    return rows;
}

// The one request on the wire: absolute form for the proxy, the fixed agent, default accept
// types (no Accept header), nothing the program did not ask for.
inline ConsoleScenario requestOnTheWireScenario() {
    ConsoleScenario scenario{"Head",
                             [](ScriptedServer &s) { s.route("/", Reply::withLength(200, kBody)); },
                             {twice(kBody)}};
    scenario.checkServer = [](const ScriptedServer &server) {
        std::vector<RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const RecordedRequest &request = requests[0];
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(isAbsoluteFormOf(request.target, "http://www.example.com/")) << request.target;
        EXPECT_EQ(request.version, "HTTP/1.1");
        ASSERT_NE(request.header("Host"), nullptr) << request.head;
        EXPECT_EQ(*request.header("Host"), "www.example.com");
        ASSERT_NE(request.header("User-Agent"), nullptr) << request.head;
        EXPECT_EQ(*request.header("User-Agent"), "Tavrel/1.0");
        EXPECT_EQ(request.header("Accept"), nullptr) << request.head;
        EXPECT_EQ(request.header("Accept-Encoding"), nullptr) << request.head;
        EXPECT_EQ(request.header("Content-Length"), nullptr) << request.head;
        EXPECT_EQ(request.header("Transfer-Encoding"), nullptr) << request.head;
        EXPECT_EQ(request.body, "");
    };
    return scenario;
}

}  // namespace tavrel::test
