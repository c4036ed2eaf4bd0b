/*
 * Fills the test server's table of paths and replies, which the server's main does before it
 * writes the port file, so a client that waits for that file finds the routes in place.
 * Well-formed replies come from the Reply factories. Malformed, oversized or timed ones are
 * spelled out as raw bytes, so that their faults reach the client unchanged.
 */
#include "transcript_routes.h"

#include <chrono>
#include <string>

#include "server/reply_shapes.h"

namespace tavrel::transcript {

namespace {

using tavrel::test::headOfSize;
using tavrel::test::headThenBody;
using tavrel::test::Reply;

// Printable bytes in a pattern that no batch boundary can hide: 26 letters against a line of 61.
std::string patternBody(size_t bytes) {
    std::string body(bytes, 'a');
    for (size_t i = 0; i < bytes; ++i) {
        // The letter follows i, not the column, so successive lines differ: index 60 is a newline
        // and index 61 gives 61 % 26 = 9, 'j'.
        body[i] = (i % 61 == 60) ? '\n' : static_cast<char>('a' + i % 26);
    }
    return body;
}

}  // namespace

void routeTranscriptSequences(tavrel::test::ScriptedServer &server) {
    server.setFallback(Reply::withLength(500, "no reply is scripted for this sequence"));
    server.route("/normal",
                 Reply::withLength(200, patternBody(300000), {{"Content-Type", "text/plain"}}));
    server.route("/chunked", Reply::chunked(200, {"hello ", "chunked ", "world"}));
    // The head and the body each come a while after what precedes them, so that the receive
    // and the first data query are still pending when the second call is made.
    server.route("/second-calls", Reply()
                                      .pause(std::chrono::milliseconds(300))
                                      .send("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n")
                                      .pause(std::chrono::milliseconds(300))
                                      .send("second calls"));
    server.route("/empty", Reply::withLength(200, ""));
    server.route("/not-found", Reply::withLength(404, "no such page"));
    // Needs the next route too; without it a followed redirect would end in the fallback's 500.
    server.route("/redirect", Reply::redirect(302, "/redirect-target"));
    server.route("/redirect-target", Reply::withLength(200, "arrived"));
    // Points at itself, so only the client's own limit ends the chain.
    server.route("/redirect-loop", Reply::redirect(302, "/redirect-loop"));
    server.route("/redirect-file", Reply::redirect(302, "file:///etc/passwd"));
    // Announces 100 bytes but supplies 10.
    server.route("/truncated",
                 headThenBody("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "only ten b"));
    // "zz" is not a hexadecimal chunk size.
    server.route("/bad-chunk", headThenBody("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                            "zz\r\nhello\r\n0\r\n\r\n"));
    // Only the status code is malformed; the length matches "hello".
    server.route("/garbage-status",
                 Reply().send("HTTP/1.1 2x0 Fine\r\nContent-Length: 5\r\n\r\nhello").close());
    server.route("/closed-at-once", Reply().close());
    server.route("/head-64k", Reply().send(headOfSize(65536, 2) + "ok").close());
    // One byte more than the 65536 of the route above, to show both sides of that boundary.
    server.route("/head-over-64k", Reply().send(headOfSize(65537, 2) + "ok").close());
    // Covers a repeated name, a double space inside a value, and the same accented letter as one
    // Latin-1 byte and as two UTF-8 bytes; 0x80 alone is not valid UTF-8.
    server.route("/raw-headers", Reply::withLength(200, "headers",
                                                   {{"Content-Type", "text/plain; charset=utf-8"},
                                                    {"Set-Cookie", "a=1"},
                                                    {"Set-Cookie", "b=2"},
                                                    {"X-Transcript", "one  two"},
                                                    {"Cache-Control", "no-cache"},
                                                    {"X-Latin-1", "caf\xE9"},
                                                    {"X-UTF-8", "caf\xC3\xA9"},
                                                    {"X-Byte-80", "\x80"}}));
}

}  // namespace tavrel::transcript
