/*
 * Signals events and waits for them under one mutex and one condition variable. A manual-reset
 * wait watches the shared flag. An auto-reset wait takes the flag if it is up; otherwise it queues
 * a record on its own stack and watches the mark there, which set() raises on the oldest record.
 */
#include "kernel/event.h"

#include <chrono>

namespace tavrel::kernel {

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {}

void Event::set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only auto-reset waits queue, so a manual-reset event always takes the other branch.
        if (firstWaiter_ != nullptr) {
            Waiter *const released = firstWaiter_;
            unlink(released);
            // Written under the lock: once that is free, the waiter may return from wait() and its
            // record is gone.
            released->released = true;
        } else {
            // Not a count: two calls with nobody waiting let one later auto-reset wait through,
            // not two.
            signalled_ = true;
        }
    }
    // Every waiter re-checks under the lock: all of a manual-reset event's return, and of an
    // auto-reset event's only the one released.
    signalledChanged_.notify_all();
}

bool Event::wait(uint32_t milliseconds, bool waitForever) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (manualReset_) {
        auto isSignalled = [this] { return signalled_; };
        if (waitForever) {
            signalledChanged_.wait(lock, isSignalled);
            return true;
        }
        return signalledChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                          isSignalled);
    }
    if (signalled_) {
        signalled_ = false;
        return true;
    }
    if (milliseconds == 0 && !waitForever) {
        return false;
    }
    Waiter self;
    enqueue(&self);
    auto isReleased = [&self] { return self.released; };
    if (waitForever) {
        signalledChanged_.wait(lock, isReleased);
        return true;
    }
    if (signalledChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds), isReleased)) {
        return true;  // released, though perhaps only as the time ran out
    }
    unlink(&self);  // not released, so no set() is lost with this waiter
    return false;
}

int Event::unreleasedWaiters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const Waiter *waiter = firstWaiter_; waiter != nullptr; waiter = waiter->next) {
        ++count;
    }
    return count;
}

void Event::enqueue(Waiter *waiter) {
    waiter->previous = lastWaiter_;
    if (lastWaiter_ != nullptr) {
        lastWaiter_->next = waiter;
    } else {
        firstWaiter_ = waiter;
    }
    lastWaiter_ = waiter;
}

// Needs the lock held. A side with no neighbour moves that end of the queue instead: from A, B,
// unlinking A makes B first, and unlinking B then leaves both ends null.
void Event::unlink(Waiter *waiter) {
    (waiter->previous != nullptr ? waiter->previous->next : firstWaiter_) = waiter->next;
    (waiter->next != nullptr ? waiter->next->previous : lastWaiter_) = waiter->previous;
    waiter->previous = nullptr;
    waiter->next = nullptr;
}

}  // namespace tavrel::kernel
