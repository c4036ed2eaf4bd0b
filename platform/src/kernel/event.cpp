/*
 * Keeps the state under one mutex and wakes threads through one condition variable. Manual-reset
 * waits watch the shared flag, while auto-reset waits either take the flag at once or queue a node
 * from their own stack, which set() unlinks and marks to hand that thread the signal.
 */
#include "kernel/event.h"

#include <chrono>

namespace tavrel::kernel {

Event::Event(bool manualReset, bool initiallySignalled)
    : manual_reset_(manualReset), signalled_(initiallySignalled) {}

void Event::set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Manual-reset waits never queue, so their events take the other branch. With nobody
        // queued, two calls in a row leave an auto-reset event with one signal, not two.
        if (first_waiter_ != nullptr) {
            Waiter *const released = first_waiter_;
            unlink(released);
            released->released = true;
        } else {
            signalled_ = true;
        }
    }
    // Every waiter re-checks under the lock: all of a manual-reset event's return, and of an
    // auto-reset event's only the one released.
    signalled_changed_.notify_all();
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
    // A zero time-out only polls, so it returns without joining the queue.
    if (milliseconds == 0 && !waitForever) {
        return false;
    }
    Waiter self;
    enqueue(&self);
    auto isReleased = [&self] { return self.released; };
    if (waitForever) {
        signalled_changed_.wait(lock, isReleased);
        return true;
    }
    if (signalled_changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), isReleased)) {
        return true;  // released, though perhaps only as the time ran out
    }
    // The node must leave the queue before this frame ends, or a later set() would write to a dead
    // stack variable.
    unlink(&self);  // not released, so no set() is lost with this waiter
    return false;
}

int Event::unreleasedWaiters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const Waiter *waiter = first_waiter_; waiter != nullptr; waiter = waiter->next) {
        ++count;
    }
    return count;
}

void Event::enqueue(Waiter *waiter) {
    waiter->previous = last_waiter_;
    if (last_waiter_ != nullptr) {
        last_waiter_->next = waiter;
    } else {
        first_waiter_ = waiter;
    }
    last_waiter_ = waiter;
}

// Needs the mutex held. A missing neighbour marks an end of the queue, so first_waiter_ or
// last_waiter_ is moved instead.
void Event::unlink(Waiter *waiter) {
    (waiter->previous != nullptr ? waiter->previous->next : first_waiter_) = waiter->next;
    (waiter->next != nullptr ? waiter->next->previous : last_waiter_) = waiter->previous;
    waiter->previous = nullptr;
    waiter->next = nullptr;
}

}  // namespace tavrel::kernel
