// One Tavrel exchange against a URL, in-process, with every result the client offers its
// callers. Standard output is left alone: the caller captures or silences it around the call
// (several exchanges may run at once from different threads).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "inprocess/observed_client.h"
#include "text/ascii_text.h"

namespace tavrel::test {

struct ExchangeOutcome {
    bool completed = false;  // the completion callback ran within the bound
    int completions = 0;     // counted after the client was destroyed
    int kind = -1;
    std::wstring message;
    std::string body;       // GetResponseBody
    std::wstring headers;   // GetHeaders
    std::wstring response;  // GetResponse
    DWORD totalSize = 0;

    // The message as bytes (every template is ASCII).
    std::string narrowMessage() const { return narrow(message); }
};

// Runs the exchange and waits at most `bound` for its completion. When the bound passes, the
// client and its signal are left alive on purpose: a client whose exchange still runs must not
// be destroyed, and its callback may still raise the signal.
inline ExchangeOutcome runExchange(const std::string &url, DWORD receiveTimeoutMs = 5000,
                                   std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    ExchangeOutcome outcome;
    auto signal = std::make_unique<CompletionSignal>();
    auto client = std::make_unique<ObservedClient>(*signal);
    client->start(url, receiveTimeoutMs);
    if (!signal->wait(bound)) {
        client.release();
        signal.release();
        return outcome;
    }
    outcome.completed = true;
    outcome.kind = client->errorInfo.GetKind();
    outcome.message = client->errorInfo.GetErrorMessage();
    client->GetResponseBody(outcome.body);
    client->GetHeaders(outcome.headers);
    client->GetResponse(outcome.response);
    outcome.totalSize = client->dwTotalSize;
    client.reset();  // its Close must find nothing left to fire
    outcome.completions = signal->count();
    return outcome;
}

}  // namespace tavrel::test
