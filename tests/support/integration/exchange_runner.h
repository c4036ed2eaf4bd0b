// One Tavrel exchange against a URL, with what the client wrote to standard output and every
// result it offers its callers.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "integration/recording_client.h"
#include "integration/stdout_pipe.h"

namespace tavrel::integration {

struct ExchangeOutcome {
    bool completed = false;  // the completion callback ran within the bound
    int completions = 0;     // counted after the client was destroyed
    int kind = -1;
    std::wstring message;
    std::string body;       // GetResponseBody
    std::wstring headers;   // GetHeaders
    std::wstring response;  // GetResponse
    DWORD totalSize = 0;
    std::string console;  // standard output during the exchange
};

// Runs the exchange and waits at most `bound` for its completion. When the bound passes the
// client and its signal are left alive on purpose: a client whose exchange still runs must not
// be destroyed, and its callback may still raise the signal.
inline ExchangeOutcome runExchange(const std::string &url,
                                   std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    ExchangeOutcome outcome;
    StdoutText console;
    auto signal = std::make_unique<CompletionSignal>();
    auto client = std::make_unique<RecordingClient>(*signal);
    client->start(url);
    if (!signal->wait(bound)) {
        client.release();
        signal.release();
        outcome.console = console.finish();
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
    outcome.console = console.finish();
    return outcome;
}

}  // namespace tavrel::integration
