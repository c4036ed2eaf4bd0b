// The client used in-process against the real stand-in, with a completion the test can wait
// for with a bound.
//
// Threads: the completion callback runs on whichever thread closes the exchange (a platform
// thread, or the caller's inside SendRequest). It only counts and signals; the waiting thread
// reads the client's results after wait() returns true, which the signal's mutex orders after
// every write of the exchange, and Close touches the client no more once the callback has run.
//
// Ownership: the signal belongs to the caller and must outlive the client, so the completions
// that the client's destructor might still fire are counted too. A client whose wait timed out
// still runs: it must not be destroyed, and its callback may still raise the signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "tavrel.h"
#include "text/ascii_text.h"

namespace tavrel::test {

class CompletionSignal {
  public:
    void raise() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        raised_.notify_all();
    }
    // True once raised, within `bound`.
    bool wait(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mutex_);
        return raised_.wait_for(lock, bound, [this] { return count_ > 0; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable raised_;
    int count_ = 0;
};

class ObservedClient : public Tavrel {
  public:
    explicit ObservedClient(CompletionSignal &signal) : signal_(signal) {}

    // Opens the session with the signalling callback, a connect time-out of 10 s and a receive
    // time-out short enough that a silent peer fails the test instead of stalling it (the
    // program itself never sets one), then sends. Returns SendRequest's result.
    bool start(const std::string &url, DWORD receiveTimeoutMs = 5000) {
        Initialize(&ObservedClient::onComplete);
        SetTimeout(10000);
        if (hSession != nullptr) {
            DWORD value = receiveTimeoutMs;
            WinHttpSetOption(hSession, WINHTTP_OPTION_RECEIVE_TIMEOUT, &value, sizeof value);
        }
        const std::wstring wideUrl = widen(url);
        return SendRequest(wideUrl.c_str());
    }

  private:
    static int onComplete(Tavrel *client) {
        static_cast<ObservedClient *>(client)->signal_.raise();
        return 0;
    }

    CompletionSignal &signal_;
};

}  // namespace tavrel::test
