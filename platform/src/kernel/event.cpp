#include "kernel/event.h"

#include <chrono>

namespace tavrel::kernel {

Event::Event(bool manualReset, bool initiallySignalled)
    : manual_reset_(manualReset), signalled_(initiallySignalled) {}

void Event::set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    // Every waiter re-checks the flag under the lock, so waking them all cannot release more
    // than one through an auto-reset event, and no wake-up is lost to a waiter that is just
    // timing out.
    signalled_changed_.notify_all();
}

bool Event::wait(uint32_t milliseconds, bool waitForever) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto isSignalled = [this] { return signalled_; };
    if (waitForever) {
        signalled_changed_.wait(lock, isSignalled);
    } else if (!signalled_changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                            isSignalled)) {
        return false;
    }
    if (!manual_reset_) {
        signalled_ = false;
    }
    return true;
}

}  // namespace tavrel::kernel
