// Installing a script, the engine thread, and the delivery of notifications.
#include "fake_platform/fake_state.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform/fake_platform.h"

namespace tavrel::fake {

FakeState &State() {
    static FakeState state;
    return state;
}

void Violation(FakeState &state, std::string what) {
    state.journal.violations.push_back(std::move(what));
}

// Works in three steps: update the state under the mutex, run the callback unlocked, then lock
// again to retire the delivery. The callback may therefore call back into the fake.
static void DeliverOne(QueuedNotice item) {
    FakeState &s = State();
    WINHTTP_STATUS_CALLBACK callback = nullptr;
    DWORD_PTR context = 0;
    const Notice &notice = item.notice;
    char *readBuffer = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Cleared before the callback runs, so that the callback can issue the next asynchronous
        // call from inside the last notice. This happens even when the notice is then filtered
        // out.
        if (item.last) {
            s.outstanding = false;
        }
        if (notice.status == WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE) {
            s.headersAvailable = true;
        }
        // A completion or an error ends the read in flight, so the fake gives up the buffer and a
        // later close no longer counts it as pending.
        if (notice.status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE ||
            (notice.status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR && s.readBuffer != nullptr)) {
            readBuffer = s.readBuffer;
            if (notice.status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE && readBuffer != nullptr) {
                if (notice.bytes.size() > s.readCount) {
                    Violation(s, "script reads more bytes than were asked for");
                } else {
                    memcpy(readBuffer, notice.bytes.data(), notice.bytes.size());
                }
            }
            s.readBuffer = nullptr;
        }
        // Handle values are not reused, even across scripts, so a late notice for a closed request
        // cannot match a newer one.
        bool closed = s.live.count(item.request) == 0;
        if (closed || s.callback == nullptr || (s.mask & notice.status) == 0) {
            return;
        }
        callback = s.callback;
        context = notice.nullContext ? 0 : s.context;
        s.journal.deliveryThreads.push_back(std::this_thread::get_id());
        // Raised under the same lock that checked the callback, so an unregistering thread either
        // prevents this delivery or waits for it.
        ++s.delivering;
        s.deliveringThread = std::this_thread::get_id();
    }

    // The callback gets pointers to these local copies, which are valid only until it returns.
    DWORD available = notice.available;
    WINHTTP_ASYNC_RESULT result = notice.result;
    static const wchar_t kRedirectUrl[] = L"http://redirected.example/";
    LPVOID information = nullptr;
    DWORD length = 0;
    switch (notice.status) {
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            information = &available;
            length = sizeof(available);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            information = readBuffer;
            length = static_cast<DWORD>(notice.bytes.size());
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            information = &result;
            length = sizeof(result);
            break;
        case WINHTTP_CALLBACK_STATUS_REDIRECT:
            information = const_cast<wchar_t *>(kRedirectUrl);
            length = static_cast<DWORD>(wcslen(kRedirectUrl));
            break;
        default:
            break;
    }
    callback(item.request, context, notice.status, information, length);

    std::lock_guard<std::mutex> lock(s.mutex);
    --s.delivering;
    s.changed.notify_all();
}

// With EngineThread the whole batch is queued under one lock, so the notices of one call stay
// together. Otherwise they run here, before the API call that caused them returns.
void Deliver(std::deque<QueuedNotice> items, Delivery how) {
    if (how == Delivery::EngineThread) {
        FakeState &s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (QueuedNotice &item : items) {
            s.queue.push_back(std::move(item));
        }
        s.changed.notify_all();
        return;
    }
    for (QueuedNotice &item : items) {
        DeliverOne(std::move(item));
    }
}

static void EngineLoop() {
    FakeState &s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&] { return s.stop || !s.queue.empty(); });
        // Checked before the queue, so a stop drops whatever is still queued.
        if (s.stop) {
            return;
        }
        QueuedNotice item = std::move(s.queue.front());
        s.queue.pop_front();
        // Busy until delivered, so that WaitUntilIdle sees no gap.
        s.engineBusy = true;
        // The mutex is not recursive: a callback that calls the fake would deadlock if it were
        // still held.
        lock.unlock();
        DeliverOne(std::move(item));
        lock.lock();
        s.engineBusy = false;
        s.changed.notify_all();
    }
}

void Install(Script script) {
    // Joins the previous engine thread before the fields are reset. It locks the same mutex, so it
    // must come before the lock below.
    Uninstall();
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.journal = Journal{};
    s.nextAnswer = 0;
    s.live.clear();
    s.callback = nullptr;
    s.mask = 0;
    s.context = 0;
    s.outstanding = false;
    s.headersAvailable = false;
    s.readBuffer = nullptr;
    s.readCount = 0;
    s.abandonedReads.clear();
    s.queue.clear();
    s.delivering = 0;
    s.engineBusy = false;
    s.stop = false;
    // Read before the script is moved from.
    bool engine = script.delivery == Delivery::EngineThread;
    s.script = std::move(script);
    if (engine) {
        // The new thread blocks on the mutex until Install returns, and it needs stop to be false
        // already or it would exit at once.
        s.engine = std::thread(EngineLoop);
    }
}

void Uninstall() {
    FakeState &s = State();
    std::thread engine;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop = true;
        s.queue.clear();
        // Moved out so that the join happens unlocked, since the engine needs the mutex to see
        // stop. A repeated call finds nothing to join. It must not run on the engine thread, which
        // cannot join itself.
        engine = std::move(s.engine);
        s.changed.notify_all();
    }
    if (engine.joinable()) {
        engine.join();
    }
}

Journal Snapshot() {
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.journal;
}

std::vector<char *> WriteIntoAbandonedReads(const std::string &bytes) {
    FakeState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<char *> buffers;
    for (const AbandonedRead &read : s.abandonedReads) {
        // Ten bytes into a read of count 4 write only the first 4.
        memcpy(read.buffer, bytes.data(), std::min<size_t>(bytes.size(), read.count));
        buffers.push_back(read.buffer);
    }
    s.abandonedReads.clear();
    return buffers;
}

bool WaitUntilIdle(std::chrono::milliseconds bound) {
    FakeState &s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    // engineBusy covers the gap between taking a notice and raising delivering, while delivering
    // covers nested notices that never pass through the queue. Called from inside a notification,
    // this can only run into its bound.
    return s.changed.wait_for(
        lock, bound, [&] { return s.queue.empty() && !s.engineBusy && s.delivering == 0; });
}

}  // namespace tavrel::fake
