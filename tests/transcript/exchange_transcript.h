// Runs one GET exchange the way the client drives it (standin/client_exchange.h: receive on
// send-complete, the header probe and query on headers-available, a read of exactly the count
// announced, a data query after each read) and prints what the platform delivered.
#pragma once

#include <string>

#include "tavrel/platform.h"

namespace tavrel::transcript {

struct ExchangeTarget {
    std::string sequence;  // the name printed on each line
    const wchar_t *host;
    INTERNET_PORT port;
    std::wstring path;
    bool probeHeaderBuffers;  // also probe with buffers one character short and exact
    bool observeClosing;      // close the request with the callback still registered
    // After each call made inside a notification, a second call of the same kind while the
    // first is pending; each distinct outcome is printed once, after the exchange's lines. An
    // accepted second call ends the exchange on our side: what follows it is not printed.
    bool probeSecondCalls = false;
};

// Opens a connection and a request on `session`, runs the exchange with a bound on its
// completion, unregisters the callback and closes both handles.
void runExchange(HINTERNET session, const ExchangeTarget &target);

// A session as the client opens it (agent "Tavrel/1.0", default proxy, asynchronous).
HINTERNET openClientSession();

}  // namespace tavrel::transcript
