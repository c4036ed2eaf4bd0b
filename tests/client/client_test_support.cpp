/*
 * Keeps the latest completion in one mutex-guarded record: the callback replaces it and signals,
 * waiters block until its count is above zero, and readers get a copy. The exchange runner clears
 * that record before its client starts, waits on it, then gathers console, completion and journal
 * once the client is gone. A linear search over the journal serves the order checks.
 */
#include "client_test_support.h"

#include <condition_variable>
#include <mutex>

#include "process/stdout_capture.h"

namespace tavrel::test {

namespace {

std::mutex recorderMutex;
std::condition_variable recorderCalled;
Completion recorded;

}  // namespace

void CompletionRecorder::Reset() {
    std::lock_guard<std::mutex> lock(recorderMutex);
    recorded = Completion{};
}

// The client is read before the lock is taken, so the mutex covers only the count and the copy.
int CompletionRecorder::OnComplete(Tavrel *client) {
    Completion seen;
    seen.kind = client->errorInfo.GetKind();
    seen.message = client->errorInfo.GetErrorMessage();
    client->GetResponseBody(seen.body);
    seen.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(recorderMutex);
    // The count carries over while the rest is replaced: a second completion leaves calls at 2
    // with the second one's contents.
    seen.calls = recorded.calls + 1;
    recorded = seen;
    recorderCalled.notify_all();
    return 1;
}

bool CompletionRecorder::WaitForCall(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(recorderMutex);
    // The predicate lets a completion that already ran, as nested delivery does inside
    // SendRequest, end the wait at once.
    return recorderCalled.wait_for(lock, bound, [] { return recorded.calls > 0; });
}

Completion CompletionRecorder::Get() {
    std::lock_guard<std::mutex> lock(recorderMutex);
    return recorded;
}

ExchangeResult RunExchange(const fake::Script &script, LPCWSTR url) {
    ExchangeResult result;
    // Declared before the client, so the closing calls of its destructor still reach the fake.
    fake::ScopedFake fake(script);
    CompletionRecorder::Reset();
    StdoutCapture capture;
    {
        Tavrel client;
        result.initialized = client.Initialize(CompletionRecorder::OnComplete);
        client.SetTimeout(180000);
        result.sent = client.SendRequest(url);
        // The client is the notification threads' until its completion has run.
        if (CompletionRecorder::WaitForCall() && fake::WaitUntilIdle()) {
            result.dwTotalSize = client.dwTotalSize;
            client.GetHeaders(result.headers);
            client.GetResponse(result.response);
        }
    }
    result.console = capture.finish();
    result.completion = CompletionRecorder::Get();
    result.journal = fake::Snapshot();
    return result;
}

int IndexOf(const fake::Journal &journal, fake::Call call, HINTERNET handle) {
    for (size_t i = 0; i < journal.calls.size(); ++i) {
        const fake::CallRecord &record = journal.calls[i];
        if (record.call == call && (handle == nullptr || record.handle == handle)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace tavrel::test
