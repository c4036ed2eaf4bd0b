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

    rows.push_back(ConsoleScenario{"RedirectFollowedThroughProxy",
                                   [](ScriptedServer &s) {
                                       s.route("/", Reply::redirect(302, "/moved"));
                                       s.route("/moved", Reply::withLength(200, "moved here"));
                                   },
                                   {"moved heremoved here"}}
                       .checking([](const ScriptedServer &s) {
                           auto requests = s.requests();
                           ASSERT_EQ(requests.size(), 2u);
                           EXPECT_EQ(requests[1].target, "http://www.example.com/moved");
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

}  // namespace tavrel::test
