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

    void set();

    // Waits until the event is signalled (true) or the time runs out (false). With
    // `waitForever` the time-out is ignored. Each set() of an auto-reset event releases exactly
    // one waiter when any waits (the event stays reset), and otherwise leaves the event
    // signalled for the next wait.
    bool wait(uint32_t milliseconds, bool waitForever);

    // The threads inside wait() on an auto-reset event that no set() has released yet (none on
    // a manual-reset event). Tests read it to know that a thread has entered its wait.
    int unreleasedWaiters() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable signalled_changed_;
    const bool manual_reset_;
    bool signalled_;
    // Auto-reset only: threads inside wait(), and the releases that sets have granted to them
    // and none has taken yet. releases_ <= waiting_ always.
    int waiting_ = 0;
    int releases_ = 0;
};

}  // namespace tavrel::kernel
