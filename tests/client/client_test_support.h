// Helpers shared by the client's unit tests: a completion callback that records what it saw,
// and a runner that plays one scripted exchange through a client with standard output captured.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "fake_platform/fake_platform.h"
#include "tavrel.h"

namespace tavrel::test {

// What the completion callback saw the last time it ran, and how often it ran.
struct Completion {
    int calls = 0;
    int kind = 0;
    std::wstring message;
    std::string body;
    std::thread::id thread;
};

// A CompletionCallback that records into process-wide state (the callback type carries no
// user data). Reset before each exchange.
class CompletionRecorder {
  public:
    static void Reset();
    static int OnComplete(Tavrel *client);
    // Waits, within the bound, until the callback has run at least once.
    static bool WaitForCall(std::chrono::milliseconds bound = fake::kWaitBound);
    static Completion Get();
};

struct ExchangeResult {
    bool initialized = false;
    bool sent = false;
    std::string console;  // everything written to standard output during the exchange
    Completion completion;
    fake::Journal journal;
    DWORD dwTotalSize = 0;
    std::wstring headers;
    std::wstring response;
};

// Builds a client, runs Initialize, SetTimeout(180000) and SendRequest(url) under `script`,
// waits for the completion and for the fake to fall idle, reads the views, and destroys the
// client; the journal covers the destruction too.
ExchangeResult RunExchange(const fake::Script &script, LPCWSTR url = L"http://www.example.com");

// The index of the first journalled call matching `call` (and `handle`, when given), or -1.
int IndexOf(const fake::Journal &journal, fake::Call call, HINTERNET handle = nullptr);

}  // namespace tavrel::test
