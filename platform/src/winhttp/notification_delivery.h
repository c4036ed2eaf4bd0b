// Delivery of one request's notifications: the registered callback, a queue and a trampoline.
//
// Contract:
// - Notifications of one request never overlap and arrive in the order they were posted.
// - deliver() runs the queue on the calling thread unless some thread is already running it;
//   then it returns at once and that thread delivers what was posted. A call made from inside
//   a callback therefore never recurses: its notification runs after the callback returns,
//   from the loop already on the stack, so the stack depth stays constant however long the
//   exchange goes on.
// - The callback runs with no lock of ours held and no libcurl callback on the stack.
// - An answer to a call (Notification::answersCall) is queued from its post until it is taken
//   off the queue to be handed to the callback, or dropped (masked out, no callback, the queue
//   cleared); a call made inside that callback therefore finds it no longer queued.
// - After setCallback(null) or shutdown() returns, no notification starts, and none is still
//   running on another thread, with one exception that keeps them from deadlocking: they do not
//   wait for a notification that is the caller itself (called from inside this request's own
//   callback) or that waits, directly or through other closes, for the caller's thread (two
//   callbacks closing each other's request); see delivery_wait_graph.h.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "winhttp/delivery_wait_graph.h"
#include "winhttp/notification.h"

namespace tavrel::winhttp {

class NotificationDelivery {
  public:
    // Returns the previous callback. A null callback unregisters and drops what is queued.
    WINHTTP_STATUS_CALLBACK setCallback(WINHTTP_STATUS_CALLBACK callback, DWORD mask);
    // Queues a notification; never calls out, so it may be called with any lock held.
    void post(Notification notification);
    // Whether an answer to a call is queued (see the contract above).
    bool answerQueued() const;
    // Delivers the queue on this thread unless it is already being delivered.
    void deliver(HINTERNET handle);
    // The request is closing: drops the queue and refuses all further notifications.
    void shutdown();

  private:
    void waitForOtherThreads(std::unique_lock<std::mutex> &lock);

    void clearQueue();

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    WINHTTP_STATUS_CALLBACK callback_ = nullptr;
    DWORD mask_ = 0;
    std::deque<Notification> queue_;
    size_t answersQueued_ = 0;  // the notifications in queue_ that answer a call
    bool delivering_ = false;
    DelivererSlot deliverer_;  // the thread delivering while delivering_
    bool closed_ = false;
};

}  // namespace tavrel::winhttp
