#include "kernel/event.h"

#include <chrono>

namespace tavrel::kernel {

Event::Event(bool manualReset, bool initiallySignalled)
    : manual_reset_(manualReset), signalled_(initiallySignalled) {}

void Event::set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!manual_reset_ && waiting_ > releases_) {
            // A thread waits that no earlier set has released yet: this set is its release, and
            // the event stays reset.
            ++releases_;
        } else {
            signalled_ = true;
        }
    }
    // Every waiter re-checks under the lock, and each release is taken by exactly one of them.
    signalled_changed_.notify_all();
}

int Event::unreleasedWaiters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ - releases_;
}

bool Event::wait(uint32_t milliseconds, bool waitForever) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (manual_reset_) {
        auto isSignalled = [this] { return signalled_; };
        if (waitForever) {
            signalled_changed_.wait(lock, isSignalled);
            return true;
        }
        return signalled_changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                           isSignalled);
    }
    if (signalled_) {
        signalled_ = false;
        return true;
    }
    ++waiting_;
    auto isReleased = [this] { return releases_ > 0 || signalled_; };
    bool released = true;
    if (waitForever) {
        signalled_changed_.wait(lock, isReleased);
    } else {
        released =
            signalled_changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), isReleased);
    }
    --waiting_;
    if (!released) {
        return false;  // no release was pending, so none is lost with this waiter
    }
    if (releases_ > 0) {
        --releases_;
    } else {
        signalled_ = false;
    }
    return true;
}

}  // namespace tavrel::kernel
