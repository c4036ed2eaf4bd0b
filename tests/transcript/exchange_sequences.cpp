// The exchanges. Each proxied one asks the transcript server for "/<sequence name>"; the
// server's routes (server/transcript_routes.cpp) give the reply each name stands for.
#include "exchange_transcript.h"
#include "sequences.h"
#include "transcript_text.h"

namespace tavrel::transcript {

namespace {

// Never resolved: every request goes to the proxy.
constexpr const wchar_t *kProxiedHost = L"transcript.invalid";

const char *const kProxiedSequences[] = {
    "normal",          // 200, Content-Length, a body of many batches
    "chunked",         // 200, chunked coding
    "empty",           // 200, Content-Length: 0; then closed with the callback registered
    "not-found",       // 404 with a short body
    "redirect",        // 302 to a relative Location, then 200
    "redirect-loop",   // 302 to itself, forever
    "redirect-file",   // 302 to a file: URL
    "truncated",       // Content-Length larger than the bytes sent, then close
    "bad-chunk",       // chunked, a chunk-size line that is not hexadecimal
    "garbage-status",  // a status line whose code is not three digits
    "closed-at-once",  // the peer closes without answering
    "head-64k",        // a head of exactly 64 KiB
    "head-over-64k",   // a head of 64 KiB + 1 byte
    "raw-headers",     // a head with repeated and non-ASCII lines, probed with short and exact
                       // buffers
    "second-calls",    // a head and a short body, each late; a second call after each call
};

std::wstring widePath(const std::string &name) {
    return L"/" + std::wstring(name.begin(), name.end());
}

}  // namespace

void runProxiedExchanges() {
    HINTERNET session = openClientSession();
    if (session == nullptr) {
        printLine("session",
                  format("WinHttpOpen error=%lu", static_cast<unsigned long>(GetLastError())));
        return;
    }
    for (const char *name : kProxiedSequences) {
        const std::string sequence = name;
        runExchange(session,
                    {sequence, kProxiedHost, INTERNET_DEFAULT_HTTP_PORT, widePath(sequence),
                     sequence == "raw-headers", sequence == "empty", sequence == "second-calls"});
    }
    WinHttpCloseHandle(session);
}

void runRefusedExchange(unsigned port) {
    HINTERNET session = openClientSession();
    if (session == nullptr) {
        printLine("refused",
                  format("WinHttpOpen error=%lu", static_cast<unsigned long>(GetLastError())));
        return;
    }
    runExchange(session, {"refused", L"127.0.0.1", static_cast<INTERNET_PORT>(port), L"/refused",
                          false, false, false});
    WinHttpCloseHandle(session);
}

}  // namespace tavrel::transcript
