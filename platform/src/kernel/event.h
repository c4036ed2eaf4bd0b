// A kernel event: a flag that threads wait for. A manual-reset event stays signalled until it is
// reset; an auto-reset event is reset by the one wait that it releases.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tavrel::kernel {

class Event {
  public:
    Event(bool manualReset, bool initiallySignalled);
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    // Signals the event. On an auto-reset event with threads waiting, it releases the one that
    // has waited longest and the event stays reset; the release is that thread's, and no wait
    // that starts later can take it.
    void set();

    // Waits until the event is signalled (true) or the time runs out (false). With
    // `waitForever` the time-out is ignored. A wait on an auto-reset event that finds it
    // signalled takes the signal and resets it; otherwise it waits for a set() of its own.
    bool wait(uint32_t milliseconds, bool waitForever);

    // The threads inside wait() on an auto-reset event that no set() has released yet (none on
    // a manual-reset event). Tests read it to know that a thread has entered its wait.
    int unreleasedWaiters() const;

  private:
    // One thread inside wait() on an auto-reset event. It lives on that thread's stack for the
    // wait, and is in the queue from the wait's start until a set() releases it or the wait
    // times out.
    struct Waiter {
        bool released = false;
        Waiter *previous = nullptr;
        Waiter *next = nullptr;
    };

    void enqueue(Waiter *waiter);
    void unlink(Waiter *waiter);

    mutable std::mutex mutex_;
    std::condition_variable signalledChanged_;
    const bool manualReset_;
    bool signalled_;
    // Auto-reset only: the waiters that no set() has released, longest waiting first. The
    // event is never signalled while one waits.
    Waiter *firstWaiter_ = nullptr;
    Waiter *lastWaiter_ = nullptr;
};

}  // namespace tavrel::kernel
