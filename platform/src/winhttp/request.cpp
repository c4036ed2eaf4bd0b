#include "winhttp/request.h"

#include <cstdlib>
#include <cstring>

#include "winhttp/batch_rule.h"
#include "winhttp/engine.h"
#include "winhttp/text_conversion.h"

namespace tavrel::standin {

Request::Request(RequestSettings settings) : HandleObject(kKind), settings_(std::move(settings)) {}

// The one place where the caller's pending call meets what the transfer has brought. Runs under
// mutex_ after every change on either side; each notification it posts is the consequence of
// exactly one state change made here. It never calls out: delivery happens afterwards, with no
// lock held (finishCall on a caller's thread, Engine::deliverAll on the engine's).
void Request::advance() {
    switch (state_) {
        case RequestState::Sending:
            if (sent_) {
                state_ = RequestState::SendComplete;
                delivery_.post(
                    Notification::plain(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, context_));
            } else if (error_ != 0) {
                fail(API_SEND_REQUEST);
            }
            break;

        case RequestState::WaitingHead:
            for (std::wstring &url : redirects_) {
                Notification n = Notification::plain(WINHTTP_CALLBACK_STATUS_REDIRECT, context_);
                n.url = std::move(url);
                delivery_.post(std::move(n));
            }
            redirects_.clear();
            if (headComplete_) {
                state_ = RequestState::HeadReady;
                headAnnounced_ = true;
                delivery_.post(
                    Notification::plain(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, context_));
            } else if (error_ != 0) {
                fail(API_RECEIVE_RESPONSE);
            }
            break;

        case RequestState::Querying: {
            const size_t buffered = body_.size();
            const uint64_t target = reportTarget();
            // Bytes that arrived before a failure are handed over first; the failure answers
            // the next call.
            if (buffered > 0 && (buffered >= target || ended_ || error_ != 0)) {
                state_ = RequestState::HeadReady;
                Notification n =
                    Notification::plain(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, context_);
                n.count = reportableCount(buffered, target);
                delivery_.post(std::move(n));
            } else if (buffered == 0 && ended_) {
                state_ = RequestState::HeadReady;
                delivery_.post(
                    Notification::plain(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, context_));
            } else if (error_ != 0) {
                fail(API_QUERY_DATA_AVAILABLE);
            }
            break;
        }

        case RequestState::Reading:
            if (body_.size() > 0 || ended_) {
                Notification n =
                    Notification::plain(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, context_);
                n.buffer = readBuffer_;
                n.bytesRead = static_cast<DWORD>(body_.take(readBuffer_, readCount_));
                handedOver_ += n.bytesRead;
                readBuffer_ = nullptr;  // the buffer goes back to the caller with this completion
                readCount_ = 0;
                if (ended_ && body_.size() == 0) {
                    body_.releaseSpare();  // no more bytes will come to fill them
                }
                state_ = RequestState::HeadReady;
                delivery_.post(std::move(n));
                if (paused_ && body_.size() < arrivingBatchTarget(handedOver_, bodyLength_)) {
                    paused_ = false;
                    resumeWanted_ = true;
                }
            } else if (error_ != 0) {
                readBuffer_ = nullptr;
                readCount_ = 0;
                fail(API_READ_DATA);
            }
            break;

        case RequestState::Idle:
        case RequestState::SendComplete:
        case RequestState::HeadReady:
        case RequestState::Failed:
        case RequestState::Closed:
            break;  // no call pending: what arrived waits for the next call
    }
}

// The target of the next report: the larger one while the body's bytes keep arriving, the
// plain one once the engine saw them pause (until the next byte). At the end of the body, or
// after a failure, what is buffered is reported in batches of the larger target.
uint64_t Request::reportTarget() const {
    if (arrivalPaused_ && !ended_ && error_ == 0) {
        return batchTarget(handedOver_);
    }
    return arrivingBatchTarget(handedOver_, bodyLength_);
}

// A data query waits although the plain target is reached, for a larger batch.
bool Request::reportHeldBack() const {
    if (state_ != RequestState::Querying || arrivalPaused_ || ended_ || error_ != 0) {
        return false;
    }
    const uint64_t buffered = body_.size();
    return buffered >= batchTarget(handedOver_) && buffered < reportTarget();
}

void Request::fail(DWORD api) {
    state_ = RequestState::Failed;
    Notification n = Notification::plain(WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, context_);
    n.result.dwResult = api;
    n.result.dwError = error_;
    delivery_.post(std::move(n));
}

// Ends an accepted call: tells the engine to resume a paused transfer when a read made room,
// then delivers on this thread what the call completed at once (unless a delivery of this
// request is already running, see NotificationDelivery).
void Request::finishCall(std::unique_lock<std::mutex> &lock) {
    const bool resume = resumeWanted_;
    const bool wake = wakeWanted_;
    resumeWanted_ = false;
    wakeWanted_ = false;
    lock.unlock();
    if (resume) {
        try {
            Engine::instance().resume(shared_from_this());
        } catch (...) {
            // No memory for the command: stay paused and try again after the next read.
            std::lock_guard<std::mutex> relock(mutex_);
            paused_ = true;
        }
    } else if (wake) {
        Engine::instance().wake();
    }
    delivery_.deliver(handle_);
}

DWORD Request::send(DWORD_PTR context, std::string extraHeaders) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != RequestState::Idle) {
            return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
        }
        context_ = context;
        settings_.extraHeaders = std::move(extraHeaders);
        // libcurl over OpenSSL does not read SSL_CERT_FILE by itself; OpenSSL programs do.
        const char *caFile = std::getenv("SSL_CERT_FILE");
        settings_.caFile = caFile == nullptr ? "" : caFile;
        state_ = RequestState::Sending;
    }
    try {
        Engine::instance().start(shared_from_this());
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = RequestState::Idle;
        throw;
    }
    return 0;
}

DWORD Request::receiveResponse() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ != RequestState::SendComplete) {
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    }
    state_ = RequestState::WaitingHead;
    advance();
    finishCall(lock);
    return 0;
}

DWORD Request::queryDataAvailable() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ != RequestState::HeadReady) {
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    }
    state_ = RequestState::Querying;
    advance();
    // Held back for a larger batch, the query needs the engine to time the pause that would
    // release the plain one; from another thread, the engine may be asleep for up to a second.
    wakeWanted_ = reportHeldBack();
    finishCall(lock);
    return 0;
}

DWORD Request::readData(void *buffer, DWORD count) {
    if (buffer == nullptr || count == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ != RequestState::HeadReady) {
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    }
    state_ = RequestState::Reading;
    readBuffer_ = buffer;
    readCount_ = count;
    advance();
    finishCall(lock);
    return 0;
}

DWORD Request::queryRawHeaders(void *buffer, DWORD *bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!headAnnounced_ || state_ == RequestState::Closed) {
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    }
    const std::wstring text = fromLatin1(head_);
    const size_t needed = (text.size() + 1) * sizeof(WCHAR);
    if (needed > 0xFFFFFFFFu) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (buffer == nullptr || *bytes < needed) {
        *bytes = static_cast<DWORD>(needed);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *bytes = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    return 0;
}

DWORD Request::setOption(DWORD option, const void *buffer, DWORD length) {
    std::lock_guard<std::mutex> lock(mutex_);
    return applyTimeoutOption(settings_.timeouts, option, buffer, length);
}

WINHTTP_STATUS_CALLBACK Request::setCallback(WINHTTP_STATUS_CALLBACK callback, DWORD mask) {
    return delivery_.setCallback(callback, mask);
}

void Request::close() {
    bool started;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == RequestState::Closed) {
            return;
        }
        started = state_ != RequestState::Idle;
        state_ = RequestState::Closed;
        readBuffer_ = nullptr;  // from here on nothing is written into the caller's buffer
        readCount_ = 0;
        body_.clear();
        head_.clear();
        head_.shrink_to_fit();
        redirects_.clear();
    }
    delivery_.shutdown();
    if (started) {
        try {
            Engine::instance().cancel(shared_from_this());
        } catch (...) {
            // Out of memory for the command: the transfer runs to its end and is dropped then;
            // the request is closed either way and receives nothing more.
        }
    }
}

RequestSettings Request::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

bool Request::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == RequestState::Closed;
}

void Request::transferSent() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_ = true;
    advance();
}

void Request::transferRedirected(std::wstring url) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != RequestState::Closed) {
        redirects_.push_back(std::move(url));
        advance();
    }
}

void Request::transferHead(std::string head, std::optional<uint64_t> bodyLength) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != RequestState::Closed) {
        head_ = std::move(head);
        bodyLength_ = bodyLength;
        if (bodyLength) {
            // The first batch of such a body is its rest, up to the batch bound.
            body_.reserve(static_cast<size_t>(std::min(*bodyLength, kMaximumBatch)));
        }
        headComplete_ = true;
        advance();
    }
}

bool Request::transferBody(const char *data, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == RequestState::Closed || n == 0) {
        return true;  // dropped; the engine removes a closed request's transfer soon
    }
    lastArrival_ = std::chrono::steady_clock::now();
    arrivalPaused_ = false;
    if (body_.size() >= arrivingBatchTarget(handedOver_, bodyLength_)) {
        paused_ = true;
        return false;
    }
    body_.append(data, n);
    advance();
    return true;
}

void Request::transferEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    if (body_.size() == 0) {
        body_.releaseSpare();  // no more bytes will come to fill them
    }
    advance();
}

void Request::transferFailed(DWORD error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_ == 0 && !ended_) {
        error_ = error;
        advance();
    }
}

std::optional<std::chrono::steady_clock::time_point> Request::arrivalPauseDue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reportHeldBack()) {
        return std::nullopt;
    }
    return lastArrival_ + kArrivalPause;
}

bool Request::checkArrivalPause(std::chrono::steady_clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reportHeldBack() || now < lastArrival_ + kArrivalPause) {
        return false;
    }
    arrivalPaused_ = true;
    advance();
    return true;
}

void Request::deliver() {
    delivery_.deliver(handle_);
}

}  // namespace tavrel::standin
