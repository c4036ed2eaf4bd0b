// The fake platform's shared state (internal to the fake). Every field is guarded by `mutex`;
// nothing calls into the code under test while holding it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_platform/journal.h"
#include "fake_platform/script.h"

namespace tavrel::fake {

enum class HandleKind { Session, Connect, Request };

// A notification on its way to the registered callback.
struct QueuedNotice {
    Notice notice;
    HINTERNET request = nullptr;
    bool last = false;  // the last notice of its call: the call is answered from then on
};

// The buffer of a read that was still pending when its request was closed.
struct AbandonedRead {
    char *buffer = nullptr;
    DWORD count = 0;
};

struct FakeState {
    std::mutex mutex;
    std::condition_variable changed;  // queue, delivery and stop changes

    Script script;
    size_t nextAnswer = 0;
    Journal journal;

    std::map<HINTERNET, HandleKind> live;
    uintptr_t nextHandle = 0x1000;

    WINHTTP_STATUS_CALLBACK callback = nullptr;
    DWORD mask = 0;
    DWORD_PTR context = 0;
    bool outstanding = false;  // an asynchronous call is accepted and not yet answered
    bool headersAvailable = false;
    char *readBuffer = nullptr;  // the buffer of the read in flight
    DWORD readCount = 0;
    std::vector<AbandonedRead> abandonedReads;  // kept until WriteIntoAbandonedReads

    std::deque<QueuedNotice> queue;  // for the engine thread
    int delivering = 0;              // notifications running (nested ones stack up)
    bool engineBusy = false;         // the engine thread has taken a notice off the queue
    std::thread::id deliveringThread;
    std::thread engine;
    bool stop = false;
};

FakeState &State();

// Records a breach of the platform's contract; the caller holds the mutex.
void Violation(FakeState &state, std::string what);

// Hands an accepted call's notifications to the callback: nested, now, on this thread, or
// queued for the engine thread. Called without the mutex held.
void Deliver(std::deque<QueuedNotice> items, Delivery how);

}  // namespace tavrel::fake
