// The hostile-peer rows: peers that break HTTP in every way we could think of, each with the
// exact text the program must print and a comment saying why that text is the right one. Shared
// by the Linux program's test and the Windows build's run under Wine.
#pragma once

#include <string>
#include <vector>

#include "core_scenarios.h"
#include "server/reply_shapes.h"

namespace tavrel::test {

inline const std::string kWait = "WinHttpSendRequest";  // the name while the receive is pending
inline const std::string kQuery = "WinHttpQueryDataAvailable";

inline std::string receiveFailure(int error) {
    return requestErrorText(kWait, error, "API_RECEIVE_RESPONSE");
}
inline std::string queryFailure(int error) {
    return requestErrorText(kQuery, error, "API_QUERY_DATA_AVAILABLE");
}

inline const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

inline std::vector<ConsoleScenario> hostileScenarios() {
    std::vector<ConsoleScenario> rows;
    auto add = [&rows](std::string name, Reply reply, std::vector<std::string> outputs) {
        rows.push_back({std::move(name), [reply](ScriptedServer &s) { s.route("/", reply); },
                        std::move(outputs)});
    };

    // The status code is not three digits: not an HTTP response.
    add("GarbageStatusLine",
        Reply().send("HTTP/1.1 2x0 Fine\r\nContent-Length: 5\r\n\r\nhello").close(),
        {receiveFailure(12152)});
    // No status line at all (HTTP/0.9 style): refused rather than taken for a body.
    add("Http09Answer", Reply().send("<html>from the nineties</html>").close(),
        {receiveFailure(12152)});
    // Content-Length values frame the body only as one decimal number (given once or repeated);
    // anything else makes the framing invalid, never a body cut where some reading of the
    // values ends.
    add("ConflictingContentLength",
        headThenBody("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 9\r\n\r\n", "hello"),
        {receiveFailure(12152)});
    // Each in two shapes, the head apart from the body and both in one write: a reader that
    // takes some number of the value may cut the body where it has arrived so far.
    add("ConflictingContentLengthList",
        headThenBody("HTTP/1.1 200 OK\r\nContent-Length: 5, 10\r\n\r\n", "helloworld"),
        {receiveFailure(12152)});
    add("ConflictingContentLengthListInOneWrite",
        Reply().send("HTTP/1.1 200 OK\r\nContent-Length: 5, 10\r\n\r\nhelloworld").close(),
        {receiveFailure(12152)});
    add("HexadecimalContentLength",
        headThenBody("HTTP/1.1 200 OK\r\nContent-Length: 0x5\r\n\r\n", "helloworld"),
        {receiveFailure(12152)});
    add("ContentLengthWithLetters",
        headThenBody("HTTP/1.1 200 OK\r\nContent-Length: 5abc\r\n\r\n", "helloworld"),
        {receiveFailure(12152)});
    add("ContentLengthWithLettersInOneWrite",
        Reply().send("HTTP/1.1 200 OK\r\nContent-Length: 5abc\r\n\r\nhelloworld").close(),
        {receiveFailure(12152)});
    add("RepeatedEqualContentLength",
        headThenBody("HTTP/1.1 200 OK\r\nContent-Length: 5 , 5\r\nContent-Length: 5\r\n\r\n",
                     "hello"),
        {"hellohello"});
    // A length that is not a non-negative decimal makes the framing invalid.
    add("NegativeContentLength",
        headThenBody("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "hello"),
        {receiveFailure(12152)});
    // A length too large to represent is just as invalid; reading up to the close instead would
    // report a body far shorter than announced as complete.
    add("OverflowingContentLength",
        headThenBody("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", "hello"),
        {receiveFailure(12152), queryFailure(12030)});
    // A broken chunked coding is an invalid server response, seen while the data query waits.
    add("InvalidChunkSize", headThenBody(kChunkedHead, "zz\r\nhello\r\n0\r\n\r\n"),
        {queryFailure(12152)});
    add("OverflowingChunkSize",
        headThenBody(kChunkedHead, "fffffffffffffffffffffff\r\nhello\r\n0\r\n\r\n"),
        {queryFailure(12152)});
    // The message ends with the last chunk; what follows is not part of it.
    add("GarbageAfterLastChunk",
        headThenBody(kChunkedHead, "5\r\nhello\r\n0\r\n\r\nGARBAGE AFTER THE END\r\n"),
        {"hellohello"});
    // A Transfer-Encoding whose final coding is not chunked runs to the close in a coding the
    // platform does not remove: the body cannot be handed over as sent (RFC 9112 §6.3).
    add("ChunkedNotTheFinalCoding",
        headThenBody("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
                     "3\r\nabc\r\n0\r\n\r\n"),
        {receiveFailure(12152)});
    // An HTTP/1.0 message with Transfer-Encoding has faulty framing, even with a length beside
    // it (RFC 9112 §6.1).
    add("Http10WithTransferEncoding",
        headThenBody(
            "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5abc\r\n\r\n",
            "5\r\nhello\r\n0\r\n\r\n"),
        {receiveFailure(12152)});
    // The program asks for no upgrade: a 101 is no answer it can use, whatever follows it.
    add("UnaskedSwitchingProtocols",
        Reply()
            .send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n" + headWithLength(5) +
                  "hello")
            .close(),
        {receiveFailure(12152)});
    // Interim responses (1xx other than 101) come before the final one and are read past.
    add("ContinueBeforeFinalResponse",
        Reply().send("HTTP/1.1 100 Continue\r\n\r\n" + headWithLength(5) + "hello").close(),
        {"hellohello"});
    add("EarlyHintsBeforeFinalResponse",
        Reply()
            .send("HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n" +
                  headWithLength(5) + "hello")
            .close(),
        {"hellohello"});
    // A body of known length ends there: what follows it on the connection is not part of it.
    add("BytesPastContentLength", Reply().send(headWithLength(5) + "hello" + "EXTRA BYTES").close(),
        {"hellohello"});
    // A chunked body is whole only with its last chunk and the blank line after it.
    add("ChunkedCutBeforeLastChunk", headThenBody(kChunkedHead, "5\r\nhello\r\n"),
        {queryFailure(12030)});
    add("ChunkedCutInsideLastChunk", headThenBody(kChunkedHead, "5\r\nhello\r\n0\r\n"),
        {queryFailure(12030)});
    // Chunk data must end where its size says: more is a broken chunked coding.
    add("ChunkDataLongerThanItsSize", headThenBody(kChunkedHead, "5\r\nhello, world\r\n0\r\n\r\n"),
        {queryFailure(12152)});
    // Every header line needs a colon: one without is not HTTP.
    add("HeaderLineWithoutColon",
        Reply()
            .send("HTTP/1.1 200 OK\r\nThisLineHasNoColon\r\nContent-Length: 5\r\n\r\nhello")
            .close(),
        {receiveFailure(12152)});
    add("NulInsideHead",
        Reply()
            .send(std::string("HTTP/1.1 200 OK\r\nX-Odd: a") + '\0' +
                  "b\r\nContent-Length: 5\r\n\r\nhello")
            .close(),
        {receiveFailure(12152)});
    // 64 KiB of head is the limit: one byte more is an overflow, exactly 64 KiB is fine.
    add("HeadOf64KiB", Reply().send(headOfSize(65536, 5) + "hello").close(), {"hellohello"});
    add("HeadOf64KiBPlus1", Reply().send(headOfSize(65537, 5) + "hello").close(),
        {receiveFailure(12182)});
    {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
        for (int i = 0; i < 10000; ++i)
            head += "h:1\r\n";  // 50,000 bytes: under the limit
        add("TenThousandHeaderLines", Reply().send(head + "\r\nhello").close(), {"hellohello"});
    }
    // A redirect status without Location is an ordinary response: its body is the page.
    add("RedirectWithoutLocation",
        Reply().send("HTTP/1.1 302 Found\r\nContent-Length: 11\r\n\r\nno location").close(),
        {"no locationno location"});
    // Redirects may only lead to http or https.
    add("RedirectToFile", Reply::redirect(302, "file:///etc/passwd"), {receiveFailure(12156)});
    add("RedirectToFtp", Reply::redirect(301, "ftp://127.0.0.1:1/pub/file"),
        {receiveFailure(12156)});
    add("RedirectToData", Reply::redirect(307, "data:text/plain,hijacked"),
        {receiveFailure(12156)});
    rows.push_back({"RelativeRedirect",
                    [](ScriptedServer &s) {
                        s.route("/", Reply::redirect(302, "elsewhere?x=1"));
                        s.route("/elsewhere?x=1", Reply::withLength(200, "relative"));
                    },
                    {"relativerelative"}});
    add("TrickledBody", Reply().send(headWithLength(200)).trickle(std::string(200, 't'), 1ms),
        {twice(std::string(200, 't'))});
    // The status line and part of a header, then an orderly close: the head never ended.
    add("CloseInsideHead", Reply().send("HTTP/1.1 200 OK\r\nConnection: cl").pause(100ms).close(),
        {receiveFailure(12030), receiveFailure(12152)});
    add("ResetInsideHead", Reply().send("HTTP/1.1 200 OK\r\nContent-Le").pause(100ms).reset(),
        {receiveFailure(12030)});
    add("ResetInsideBody",
        Reply()
            .send(headWithLength(100))
            .pause(200ms)
            .send(std::string(50, 'b'))
            .pause(100ms)
            .reset(),
        {queryFailure(12030)});
    // Head and a short body in one write, then the close: the head is complete, so the
    // shortfall is still the data query's to report, however fast it all arrives.
    add("TruncatedBodyInOneWrite", Reply().send(headWithLength(100) + std::string(40, 'x')).close(),
        {queryFailure(12030)});
    // The close may land before or after the request is written.
    add("ClosesAtOnce", Reply().close(),
        {receiveFailure(12030), requestErrorText(kWait, 12030, "API_SEND_REQUEST")});

    // The same two with the connection kept open afterwards: the body ends at its length, not
    // at a close that never comes.
    ConsoleScenario hintsKeptOpen{
        "EarlyHintsOnAConnectionKeptOpen",
        [](ScriptedServer &s) {
            s.route(
                "/",
                Reply()
                    .send("HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n" +
                          headWithLength(5) + "hello")
                    .hang());
        },
        {"hellohello"}};
    hintsKeptOpen.bound = 60000ms;
    rows.push_back(hintsKeptOpen);
    ConsoleScenario extraKeptOpen{
        "BytesPastContentLengthOnAConnectionKeptOpen",
        [](ScriptedServer &s) {
            s.route("/", Reply().send(headWithLength(5) + "hello" + "EXTRA BYTES").hang());
        },
        {"hellohello"}};
    extraKeptOpen.bound = 60000ms;
    rows.push_back(extraKeptOpen);
    // A chunk cut inside its data by the peer's close: the body is not whole.
    add("ChunkedCutInsideChunkData", headThenBody(kChunkedHead, "a\r\nhello"),
        {queryFailure(12030)});
    // A head without end, as far as the peer's bound lets it go (64 MiB of header lines, then a
    // close): over the 64 KiB limit long before that.
    {
        const std::string lines = [] {
            std::string block;
            while (block.size() < (1u << 20))
                block += "X-Endless: " + std::string(53, 'e') + "\r\n";
            return block;
        }();
        Reply endless = Reply().send("HTTP/1.1 200 OK\r\n");
        for (int i = 0; i < 64; ++i)
            endless.send(lines);
        add("EndlessHead", endless.close(), {receiveFailure(12182)});
    }

    // A peer that never answers: the program keeps the default receive time-out of 30 s.
    ConsoleScenario silent{"SilentPeerTimesOut",
                           [](ScriptedServer &s) { s.route("/", Reply().hang()); },
                           {receiveFailure(12002)}};
    silent.bound = 60000ms;
    rows.push_back(silent);
    // A peer that falls silent inside the body: the same receive time-out, on the data query.
    ConsoleScenario silentBody{
        "SilentInsideBody",
        [](ScriptedServer &s) { s.route("/", Reply().send(headWithLength(10) + "hello").hang()); },
        {queryFailure(12002)}};
    silentBody.bound = 60000ms;
    rows.push_back(silentBody);
    return rows;
}

}  // namespace tavrel::test
