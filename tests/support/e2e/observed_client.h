// The client used in-process with a completion record the test can wait on with a bound.
//
// Ownership: the record belongs to the test and must outlive the client, because the
// completion callback runs on a platform thread and the test may destroy the client as soon as
// the record has been signalled. The callback therefore copies everything it needs from the
// client into the record before it signals, and touches neither afterwards.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "tavrel.h"

namespace tavrel::test {

struct CompletionRecord {
    std::mutex mutex;
    std::condition_variable signalled;
    int completions = 0;
    int kind = -1;
    std::string message;   // the error message, narrowed (every template is ASCII)
    std::string body;      // GetResponseBody
    std::wstring headers;  // GetHeaders

    // True once the completion callback has run at least once within `bound`.
    bool waitFor(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mutex);
        return signalled.wait_for(lock, bound, [this] { return completions > 0; });
    }
    int completionCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return completions;
    }
};

inline std::string narrow(const std::wstring &text) {
    std::string result;
    for (wchar_t c : text)
        result += (c >= 0 && c < 0x80) ? static_cast<char>(c) : '?';
    return result;
}

class ObservedClient : public Tavrel {
  public:
    explicit ObservedClient(CompletionRecord &record) : record_(record) {}

    // Initialize with the recording callback, the connect time-out and a short receive
    // time-out (the program never sets one; a test would otherwise wait 30 s for a silent
    // peer), then send. Returns SendRequest's result.
    bool start(const std::string &url, DWORD receiveTimeoutMs = 2000,
               DWORD connectTimeoutMs = 10000) {
        Initialize(&ObservedClient::onComplete);
        SetTimeout(connectTimeoutMs);
        if (hSession != nullptr) {
            DWORD value = receiveTimeoutMs;
            WinHttpSetOption(hSession, WINHTTP_OPTION_RECEIVE_TIMEOUT, &value, sizeof value);
        }
        std::wstring wideUrl(url.begin(), url.end());
        return SendRequest(wideUrl.c_str());
    }

  private:
    static int onComplete(Tavrel *client) {
        auto *self = static_cast<ObservedClient *>(client);
        CompletionRecord &record = self->record_;
        int kind = self->errorInfo.GetKind();
        std::string message = narrow(self->errorInfo.GetErrorMessage());
        std::string body;
        self->GetResponseBody(body);
        std::wstring headers;
        self->GetHeaders(headers);
        // From here on the client may be destroyed at any moment.
        std::lock_guard<std::mutex> lock(record.mutex);
        ++record.completions;
        record.kind = kind;
        record.message = std::move(message);
        record.body = std::move(body);
        record.headers = std::move(headers);
        record.signalled.notify_all();
        return 0;
    }

    CompletionRecord &record_;
};

// The end of one request as the completion callback saw it.
struct FetchOutcome {
    bool completed = false;  // the callback ran within the bound
    int completions = 0;     // counted after the client was destroyed
    int kind = -1;
    std::string message;
    std::string body;
    std::wstring headers;
};

// Fetches `url` with a fresh client and waits at most `bound` for its completion. When the
// bound passes, the client and its record are left alive on purpose: a client whose exchange
// still runs must not be destroyed, and its callback may still write the record.
inline FetchOutcome fetch(const std::string &url, DWORD receiveTimeoutMs,
                          std::chrono::milliseconds bound) {
    auto record = std::make_unique<CompletionRecord>();
    auto client = std::make_unique<ObservedClient>(*record);
    client->start(url, receiveTimeoutMs);
    FetchOutcome outcome;
    if (!record->waitFor(bound)) {
        client.release();
        record.release();
        return outcome;
    }
    client.reset();  // its Close must not fire the callback a second time
    outcome.completed = true;
    std::lock_guard<std::mutex> lock(record->mutex);
    outcome.completions = record->completions;
    outcome.kind = record->kind;
    outcome.message = record->message;
    outcome.body = record->body;
    outcome.headers = record->headers;
    return outcome;
}

}  // namespace tavrel::test
