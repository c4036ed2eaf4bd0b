// Rows of the console tables whose outcome under Wine departs from the platform's documented
// behaviour. Such a row keeps its documented expectation; Wine's outcome is accepted beside it,
// with the reason, and the run says which of the two it saw. Wine is not Windows: where Wine
// gets an error number or a check wrong, the documented number stays the expectation.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "hostile_scenarios.h"

namespace tavrel::test {

// Holds a fixed table of scenario names with the extra results accepted for them, and a lookup by
// name. runUnderWine asks findWineDifference for the scenario it is about to run; on a match it
// appends wineOutputs to the documented texts and, when waitsOnUntil is not zero, replaces the
// scenario's bound and lets the program outlast it. A null result leaves the scenario's
// expectations alone. The table is built on the first lookup and never changes afterwards, so the
// returned pointers stay good for the rest of the run. Entries are filled by position, so a new
// field belongs at the end.
struct WineDifference {
    // The key: it has to equal the scenario's name character for character. An entry whose name
    // matches no scenario is simply never found, and a renamed scenario falls back to its
    // documented texts alone, so both places change together. This field and the next are both
    // strings, so entries that swap them still compile.
    std::string row;
    // Text for people only: runUnderWine prints it after the scenario's name whichever outcome was
    // seen, and compares nothing with it. What is accepted depends on wineOutputs and
    // waitsOnUntil, so a change in behaviour has to be made there as well as in this wording.
    std::string reason;
    // What the program prints on Wine's platform, as the program writes it (before the
    // console's text mode turns LF into CR LF).
    std::vector<std::string> wineOutputs;
    // When Wine's outcome is that the program does not end by itself: the bound at which the
    // row stops it (after the documented outcome's time).
    std::chrono::milliseconds waitsOnUntil{0};
};

// Being inline, this function has one table for the whole program, however many source files
// include the header. The table is filled at the first call, which comes from a running test
// through findWineDifference, and initialisation of a local static is safe even if two threads
// arrive together.
inline const std::vector<WineDifference> &wineDifferences() {
    // Shared by the four redirect entries that end on a missing page: the file, ftp and data
    // schemes and the relative Location. It must stay above the table, whose initialiser copies
    // it. If the scripted server's 404 body changes, this text has to follow, or those four
    // entries stop matching what the program prints.
    static const std::string kNotFound = twice("not found");  // the scripted server's 404
    // Texts here keep the bytes the program writes; runUnderWine converts them later, putting a CR
    // before every LF even where one already stands, so a stored "\r\n" is compared as "\r\r\n".
    // Converting an entry by hand would add the CR twice. An output list of {""} accepts a program
    // that prints nothing, while {} adds no text at all: SilentPeerTimesOut uses {} because its
    // outcome is the wait itself, and its 35000 ms leaves 5 s beyond the documented 30 s error, so
    // that result can still be seen.
    static const std::vector<WineDifference> known = {
        // The head.
        {"GarbageStatusLine",
         "Wine takes a status code that is not three digits (\"2x0\") for a response and reads "
         "its body; documented: 12152 on the receive",
         {"hellohello"}},
        {"HeaderLineWithoutColon",
         "Wine ends the head at a header line without a colon and takes the rest of the stream "
         "for the body; documented: 12152 on the receive",
         {twice("Content-Length: 5\r\n\r\nhello")}},
        {"NulInsideHead",
         "Wine accepts a NUL byte inside a header value; documented: 12152 on the receive",
         {"hellohello"}},
        {"HeadOf64KiBPlus1",
         "Wine's WinHTTP has no limit on the size of the response head; documented: 12182 on the "
         "receive for a head over 64 KiB",
         {"hellohello"}},
        {"CloseInsideHead",
         "Wine takes a head cut short by the peer's close for a whole response with an empty "
         "body; documented: 12030 on the receive",
         {""}},
        {"ResetInsideHead",
         "Wine takes a head cut short by a reset for a whole one, then reports 4294967295 bytes "
         "available (a failed socket read's -1), which the client refuses to allocate (error 8); "
         "documented: 12030 on the receive",
         {refusedCallText(kQuery, 8)}},
        {"ContinueBeforeFinalResponse",
         "Wine fails a 100 Continue before the final response with 12152 on the receive; "
         "documented: the interim response is read past and the final one read",
         {receiveFailure(12152)}},
        {"EarlyHintsBeforeFinalResponse",
         "Wine takes a 103 Early Hints for the final response, and the final response's head "
         "and body for its body, read up to the close; documented: the interim response is read "
         "past and the final one read",
         {twice(headWithLength(5) + "hello")}},
        {"EarlyHintsOnAConnectionKeptOpen",
         "Wine takes a 103 Early Hints for the final response, whose body has no length, and "
         "reads on until the peer closes: on a connection kept open it ends after 30 s with the "
         "socket's WSAETIMEDOUT (10060) on the data query; documented: the interim response is "
         "read past and the final one's 5 bytes read",
         {queryFailure(10060)}},
        {"EndlessHead",
         "Wine's WinHTTP buffers a response head without bound (no 64 KiB limit: seen holding "
         "3.4 GB at 60 s on x64, and failing with error 14 on x86); the peer here closes after "
         "64 MiB of header lines, and Wine takes the head cut short for a whole response with an "
         "empty body; documented: 12182 on the receive once the head passes 64 KiB",
         {""}},
        {"ClosesAtOnce",
         "Wine reports a peer that closes without answering as 12152 instead of 12030",
         {receiveFailure(12152)}},
        {"SilentPeerTimesOut",
         "Wine's WinHTTP keeps no receive time-out while it waits for the response head "
         "asynchronously: the program waits on (stopped here at 35 s, seen still waiting at "
         "125 s); documented: 12002 on the receive after 30 s",
         {},
         std::chrono::milliseconds(35000)},
        {"SilentInsideBody",
         "Wine reports the receive time-out inside the body with the socket's own error, "
         "WSAETIMEDOUT (10060), instead of 12002 (after the same 30 s)",
         {queryFailure(10060)}},
        // The body's framing.
        {"ConflictingContentLength",
         "Wine takes the first of two conflicting Content-Length values, so the short body looks "
         "complete; documented: 12152 on the receive",
         {"hellohello"}},
        {"ConflictingContentLengthList",
         "Wine takes the first number of a Content-Length list (\"5, 10\" as 5), so a body sent "
         "apart from the head is cut to it; documented: 12152 on the receive",
         {"hellohello"}},
        {"ConflictingContentLengthListInOneWrite",
         "Wine takes the first number of a Content-Length list (\"5, 10\" as 5), but hands over "
         "every byte that came with the head: all 10 of a body in the head's write; documented: "
         "12152 on the receive",
         {twice("helloworld")}},
        {"HexadecimalContentLength",
         "Wine reads a Content-Length up to its first character that is not a digit (\"0x5\" as "
         "0), so the body is cut to nothing; documented: 12152 on the receive",
         {""}},
        {"ContentLengthWithLetters",
         "Wine reads a Content-Length up to its first character that is not a digit (\"5abc\" as "
         "5), so a body sent apart from the head is cut to it; documented: 12152 on the receive",
         {"hellohello"}},
        {"ContentLengthWithLettersInOneWrite",
         "Wine reads a Content-Length up to its first character that is not a digit (\"5abc\" as "
         "5), but hands over every byte that came with the head: all 10 of a body in the head's "
         "write; documented: 12152 on the receive",
         {twice("helloworld")}},
        {"BytesPastContentLength",
         "Wine reports and reads the bytes that follow a body of known length as part of it (16 "
         "bytes for Content-Length 5); documented: the body ends at its length",
         {twice("helloEXTRA BYTES")}},
        {"BytesPastContentLengthOnAConnectionKeptOpen",
         "Wine reads on past a body of known length (as in BytesPastContentLength) and, on a "
         "connection kept open, waits for more until it ends after 30 s with the socket's "
         "WSAETIMEDOUT (10060) on the data query; documented: the body ends at its length",
         {queryFailure(10060)}},
        {"NegativeContentLength",
         "Wine ignores a Content-Length that is not a decimal number and reads the body up to "
         "the close; documented: 12152 on the receive",
         {"hellohello"}},
        {"OverflowingContentLength",
         "Wine ignores a Content-Length too large to represent and reads the body up to the "
         "close; documented: 12152 on the receive",
         {"hellohello"}},
        {"TruncatedBody",
         "Wine takes a body cut short by the peer's close for a complete one; documented: 12030 "
         "on the data query",
         {twice(std::string(40, 'x'))}},
        {"TruncatedBodyInOneWrite",
         "Wine takes a body cut short by the peer's close for a complete one; documented: 12030 "
         "on the data query",
         {twice(std::string(40, 'x'))}},
        {"ResetInsideBody",
         "Wine reports a reset inside the body with the socket's own error, WSAECONNRESET "
         "(10054), instead of 12030",
         {queryFailure(10054)}},
        {"ChunkedCutBeforeLastChunk",
         "Wine takes a chunked body cut by the peer's close before the last chunk for a complete "
         "one; documented: 12030 on the data query",
         {"hellohello"}},
        {"ChunkedCutInsideLastChunk",
         "Wine takes a chunked body cut by the peer's close inside the last chunk (\"0\\r\\n\" "
         "without the blank line that ends it) for a complete one; documented: 12030 on the data "
         "query",
         {"hellohello"}},
        {"ChunkedCutInsideChunkData",
         "Wine takes a chunked body cut by the peer's close inside a chunk's data (5 of the 10 "
         "bytes its size announces) for a complete one; documented: 12030 on the data query",
         {"hellohello"}},
        {"ChunkDataLongerThanItsSize",
         "Wine reads a chunk's size and drops the data past it, so the body is cut (\"hello\" "
         "of \"hello, world\"); documented: 12152 on the data query",
         {"hellohello"}},
        {"InvalidChunkSize",
         "Wine reads a chunk-size line that is not hexadecimal as 0, the last chunk, so the body "
         "ends empty; documented: 12152 on the data query",
         {""}},
        {"OverflowingChunkSize",
         "Wine accepts a chunk size that overflows and frames another body from the rest of the "
         "stream (\"0\\r\\n\\r\\n\"); documented: 12152 on the data query",
         {twice("0\r\n\r\n")}},
        {"ChunkedNotTheFinalCoding",
         "Wine reads a body whose final coding is not chunked (\"chunked, gzip\") up to the close "
         "and hands the chunk framing over as body; documented: 12152 on the receive",
         {twice("3\r\nabc\r\n0\r\n\r\n")}},
        {"Http10WithTransferEncoding",
         "Wine removes the chunked coding of an HTTP/1.0 response; documented: 12152 on the "
         "receive (faulty framing)",
         {"hellohello"}},
        {"UnaskedSwitchingProtocols",
         "Wine takes an unasked 101 for the final response, with an empty body; documented: "
         "12152 on the receive",
         {""}},
        // Redirects.
        {"RedirectWithoutLocation",
         "Wine fails a redirect status without Location with 12150 (header not found) instead "
         "of taking it for an ordinary response",
         {receiveFailure(12150)}},
        {"RedirectToFile",
         "Wine does not refuse a Location of another scheme: it follows \"file:...\" as a path "
         "relative to the page (here a 404); documented: 12156 on the receive",
         {kNotFound}},
        {"RedirectToFtp",
         "Wine does not refuse a Location of another scheme: it follows \"ftp:...\" as a path "
         "relative to the page (here a 404); documented: 12156 on the receive",
         {kNotFound}},
        {"RedirectToData",
         "Wine does not refuse a Location of another scheme: it follows \"data:...\" as a path "
         "relative to the page (here a 404); documented: 12156 on the receive",
         {kNotFound}},
        {"RelativeRedirect",
         "Wine drops the last character of a relative Location (\"elsewhere?x=1\" is requested "
         "as \"/elsewhere?x=\"), so it fetches another page (here a 404)",
         {kNotFound}},
        // The proxy.
        {"ProxyCredentialsNeverPrinted",
         "Wine does not take user information in http_proxy: the proxy's name does not resolve "
         "(12007 instead of the refused port's 12029); the password is not printed either way",
         {requestErrorText(kWait, 12007, "API_SEND_REQUEST")}},
    };
    // Handed out by reference, not copied: findWineDifference returns the address of an element,
    // which stays valid only because this static vector lives until the program exits and is
    // const, so nothing can make it reallocate.
    return known;
}

// Searches from the top and returns a pointer into the table, which the caller must not delete.
// Callers have to test it for null before reading it, as runUnderWine does both before the run and
// after it. A plain scan is enough for a few dozen entries looked up once per scenario.
inline const WineDifference *findWineDifference(const std::string &row) {
    // The loop variable has to be a reference. With a copy, the address returned below would point
    // at a local that is gone once the function returns.
    for (const WineDifference &difference : wineDifferences()) {
        // Whole names are compared, so "ContentLengthWithLetters" does not pick up
        // "ContentLengthWithLettersInOneWrite", whose accepted text differs: 5 bytes of body
        // printed twice against all 10. If a name were entered twice, the first entry would win
        // and the second one's outputs would never be accepted; put several outcomes of one
        // scenario in a single entry's list.
        if (difference.row == row)
            return &difference;
    }
    // Null is the ordinary answer for a scenario without a known difference: it then runs with its
    // documented texts and its own bound, and no "known Wine difference" line is printed for it.
    return nullptr;
}

}  // namespace tavrel::test
