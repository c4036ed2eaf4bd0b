// Kernel services of the scripted fake: the per-thread last error and events.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "fake_platform/fake_platform.h"
#include "fake_platform/fake_state.h"
#include "tavrel/platform.h"

namespace {

// Each thread starts with its own ERROR_SUCCESS, so a code set while the engine thread runs a
// callback cannot overwrite one a test thread is about to read.
thread_local DWORD lastError = ERROR_SUCCESS;

struct Event {
    std::mutex mutex;
    std::condition_variable signalled;
    bool manualReset = false;
    bool state = false;
};

// Events live apart from the script's state: a wait must not hold the fake's mutex.
std::mutex eventsMutex;
std::set<Event *> events;

// Looks the handle up by address without dereferencing it, so a null, foreign or closed handle
// yields nullptr. The lock ends on return, so the event stays usable only while nobody closes it.
Event *Find(HANDLE handle) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    Event *event = static_cast<Event *>(handle);
    return events.count(event) != 0 ? event : nullptr;
}

}  // namespace

extern "C" {

DWORD WINAPI GetLastError(void) {
    return lastError;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    lastError = dwErrCode;
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                           BOOL bInitialState, LPCWSTR lpName) {
    tavrel::fake::FakeState &s = tavrel::fake::State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (lpEventAttributes != nullptr || lpName != nullptr) {
            tavrel::fake::Violation(s, "CreateEventW with attributes or a name");
        }
        // A scripted failure leaves before the count, so eventsCreated holds successes only and
        // can be compared with eventsClosed.
        if (s.script.createEventError != 0) {
            SetLastError(s.script.createEventError);
            return nullptr;
        }
        ++s.journal.eventsCreated;
        s.journal.events.push_back(tavrel::fake::EventRecord{bManualReset, bInitialState});
    }
    Event *event = new Event;
    event->manualReset = bManualReset != FALSE;
    event->state = bInitialState != FALSE;
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.insert(event);
    return event;
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
    Event *event = Find(hEvent);
    if (event == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(event->mutex);
    // Set under the event's mutex so that a waiter between its check and its sleep cannot miss the
    // change.
    event->state = true;
    event->signalled.notify_all();
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    Event *event = Find(hHandle);
    if (event == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // Even INFINITE is bounded here, so that a completion that never comes fails the test.
    std::chrono::milliseconds bound = tavrel::fake::kWaitBound;
    // A wait of 200 ms keeps its own 200 ms, while one of 10000 ms is cut to the 5000 ms of
    // kWaitBound.
    if (dwMilliseconds != INFINITE && std::chrono::milliseconds(dwMilliseconds) < bound) {
        bound = std::chrono::milliseconds(dwMilliseconds);
    }
    std::unique_lock<std::mutex> lock(event->mutex);
    if (!event->signalled.wait_for(lock, bound, [&] { return event->state; })) {
        // Only a wait that was cut short is a violation: 10000 > 5000 is recorded, but 200 ms or
        // exactly 5000 ms simply times out.
        if (dwMilliseconds == INFINITE || std::chrono::milliseconds(dwMilliseconds) > bound) {
            tavrel::fake::FakeState &s = tavrel::fake::State();
            // Taken while the event's mutex is held, so code holding the state mutex must not lock
            // an event.
            std::lock_guard<std::mutex> stateLock(s.mutex);
            tavrel::fake::Violation(s, "a wait on an event outlasted the fake's bound");
        }
        return WAIT_TIMEOUT;
    }
    // An auto-reset event is used up by the first waiter to get the lock; others woken with it see
    // false and sleep on.
    if (!event->manualReset) {
        event->state = false;
    }
    return WAIT_OBJECT_0;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    Event *event = static_cast<Event *>(hObject);
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        // The erase decides who owns the delete: a second close of the same handle finds nothing
        // and fails here.
        if (events.erase(event) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    delete event;
    tavrel::fake::FakeState &s = tavrel::fake::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.journal.eventsClosed;
    return TRUE;
}

}  // extern "C"
