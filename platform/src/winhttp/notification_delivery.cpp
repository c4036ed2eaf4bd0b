#include "winhttp/notification_delivery.h"

namespace tavrel::winhttp {

namespace {

// A status without a case of its own, such as HEADERS_AVAILABLE, reaches the callback with a null
// pointer and length 0.
void invoke(WINHTTP_STATUS_CALLBACK callback, HINTERNET handle, Notification &n) {
    void *information = nullptr;
    DWORD length = 0;
    switch (n.status) {
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            information = &n.count;
            length = sizeof n.count;
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            information = n.buffer;
            length = n.bytesRead;
            break;
        case WINHTTP_CALLBACK_STATUS_REDIRECT:
            // The new URL, zero-terminated; the length counts its characters without the zero.
            information = n.url.data();
            length = static_cast<DWORD>(n.url.size());
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            information = &n.result;
            length = sizeof n.result;
            break;
        default:
            break;
    }
    try {
        callback(handle, n.context, n.status, information, length);
    } catch (...) {
        // A callback must not throw; if it does, the exception stops here so that the
        // delivery state stays consistent.
    }
}

}  // namespace

WINHTTP_STATUS_CALLBACK NotificationDelivery::setCallback(WINHTTP_STATUS_CALLBACK callback,
                                                          DWORD mask) {
    std::unique_lock<std::mutex> lock(mutex_);
    WINHTTP_STATUS_CALLBACK previous = callback_;
    callback_ = callback;
    mask_ = callback == nullptr ? 0 : mask;
    if (callback == nullptr) {
        clearQueue();
        waitForOtherThreads(lock);
    }
    return previous;
}

void NotificationDelivery::post(Notification notification) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) {
        const bool answer = notification.answersCall();
        queue_.push_back(std::move(notification));
        answersQueued_ += answer ? 1 : 0;
    }
}

bool NotificationDelivery::answerQueued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answersQueued_ != 0;
}

void NotificationDelivery::clearQueue() {
    queue_.clear();
    answersQueued_ = 0;
}

void NotificationDelivery::deliver(HINTERNET handle) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (delivering_) {
        return;  // the loop that is running (up this stack or on another thread) takes it
    }
    delivering_ = true;
    delivery_wait_graph::enter(deliverer_);
    while (!queue_.empty() && !closed_) {
        Notification n = std::move(queue_.front());
        queue_.pop_front();
        answersQueued_ -= n.answersCall() ? 1 : 0;
        WINHTTP_STATUS_CALLBACK callback = callback_;
        if (callback == nullptr || (mask_ & n.status) == 0) {
            continue;
        }
        lock.unlock();
        invoke(callback, handle, n);
        lock.lock();
    }
    delivering_ = false;
    delivery_wait_graph::leave(deliverer_);
    idle_.notify_all();
}

void NotificationDelivery::shutdown() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    callback_ = nullptr;
    mask_ = 0;
    clearQueue();
    waitForOtherThreads(lock);
}

void NotificationDelivery::waitForOtherThreads(std::unique_lock<std::mutex> &lock) {
    // When beginWait refuses, the caller goes on while the loop is still marked as running.
    if (!delivering_ || !delivery_wait_graph::beginWait(deliverer_)) {
        return;
    }
    idle_.wait(lock, [&] { return !delivering_; });
    delivery_wait_graph::endWait();
}

}  // namespace tavrel::winhttp
