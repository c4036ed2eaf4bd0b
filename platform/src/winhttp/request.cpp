#include "winhttp/request.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "winhttp/batch_rule.h"
#include "winhttp/engine.h"
#include "winhttp/text_conversion.h"

namespace tavrel::standin {

Request::Request(RequestSettings settings) : HandleObject(kKind), settings_(std::move(settings)) {}

// The only function that changes state_. A call of the caller is taken only in the state that
// allows it, and only once the answer to the call before it has been delivered: a call is
// pending from its acceptance until its own notification is handed to the callback (false
// otherwise, and nothing changes; a read brings its buffer). Then the pending call, if any,
// meets what the transfer has brought. Runs under mutex_ after every change on either
// side; each notification it posts is the consequence of exactly one state change made here. It
// never calls out: delivery happens afterwards, with no lock held (finishCall on a caller's thread,
// Engine::deliverAll on the engine's).
bool Request::advance(RequestEvent event, void *readBuffer, DWORD readCount) {
    using State = RequestState;
    const auto take = [this](State from, State to) {
        if (state_ != from || delivery_.answerQueued()) {
            return false;
        }
        state_ = to;
        return true;
    };
    switch (event) {
        case RequestEvent::Send:
            return take(State::Idle, State::Sending);  // the transfer is started after
        case RequestEvent::SendRefused:
            return take(State::Sending, State::Idle);
        case RequestEvent::Close:
            if (state_ == State::Closed) {
                return false;
            }
            state_ = State::Closed;
            return true;
        case RequestEvent::ReceiveResponse:
            if (!take(State::SendComplete, State::WaitingHead)) {
                return false;
            }
            break;
        case RequestEvent::QueryData:
            if (!take(State::HeadReady, State::Querying)) {
                return false;
            }
            break;
        case RequestEvent::ReadData:
            if (!take(State::HeadReady, State::Reading)) {
                return false;
            }
            readBuffer_ = readBuffer;
            readCount_ = readCount;
            break;
        case RequestEvent::TransferNews:
            break;
    }

    const bool ended = progress_ == TransferProgress::Ended;
    switch (state_) {
        case State::Sending:
            if (progress_ >= TransferProgress::Sent) {
                state_ = State::SendComplete;
                delivery_.post(
                    Notification::plain(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, context_));
            } else if (error_ != 0) {
                state_ = State::Failed;
                delivery_.post(failure(API_SEND_REQUEST));
            }
            break;

        case State::WaitingHead:
            for (std::wstring &url : redirects_) {
                Notification n = Notification::plain(WINHTTP_CALLBACK_STATUS_REDIRECT, context_);
                n.url = std::move(url);
                delivery_.post(std::move(n));
            }
            redirects_.clear();
            if (progress_ >= TransferProgress::HeadIn) {
                state_ = State::HeadReady;
                headAnnounced_ = true;
                delivery_.post(
                    Notification::plain(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, context_));
            } else if (error_ != 0) {
                state_ = State::Failed;
                delivery_.post(failure(API_RECEIVE_RESPONSE));
            }
            break;

        case State::Querying: {
            const size_t buffered = body_.size();
            if (!holdUntil_ && buffered >= batchTarget(handedOver_) && !ended && error_ == 0 &&
                buffered < heldBatchTarget(handedOver_, bodyLength_)) {
                holdUntil_ = std::chrono::steady_clock::now() + kHoldBound;
                // Held by a call: the engine must time the hold, and resume the transfer if it
                // paused at the plain bound; the Resume command does both.
                resumeWanted_ = event != RequestEvent::TransferNews;
            }
            const uint64_t target = reportTarget();
            // Bytes that arrived before a failure are handed over first; the failure answers
            // the next call. A report announces the target when more has come (libcurl hands
            // bytes over in pieces): each read is then no larger than the body handed over
            // before it, so a reader that allocates the chunk and then the grown body finds
            // each new chunk fits where its previous body and chunk were.
            if (buffered > 0 && (buffered >= target || ended || error_ != 0)) {
                state_ = State::HeadReady;
                holdUntil_.reset();
                Notification n =
                    Notification::plain(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, context_);
                n.count = static_cast<DWORD>(std::min<uint64_t>(target, buffered));
                delivery_.post(std::move(n));
            } else if (buffered == 0 && ended) {
                state_ = State::HeadReady;
                delivery_.post(
                    Notification::plain(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, context_));
            } else if (error_ != 0) {
                state_ = State::Failed;
                delivery_.post(failure(API_QUERY_DATA_AVAILABLE));
            }
            break;
        }

        case State::Reading:
            if (body_.size() > 0 || ended) {
                Notification n =
                    Notification::plain(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, context_);
                n.buffer = readBuffer_;
                n.bytesRead = static_cast<DWORD>(body_.take(readBuffer_, readCount_));
                handedOver_ += n.bytesRead;
                readBuffer_ = nullptr;  // the buffer goes back to the caller with this completion
                readCount_ = 0;
                if (ended && body_.size() == 0) {
                    body_.releaseSpare();  // no more bytes will come to fill them
                }
                state_ = State::HeadReady;
                delivery_.post(std::move(n));
                resumeWanted_ = paused_ && body_.size() < batchTarget(handedOver_);
            } else if (error_ != 0) {
                readBuffer_ = nullptr;
                readCount_ = 0;
                state_ = State::Failed;
                delivery_.post(failure(API_READ_DATA));
            }
            break;

        case State::Idle:
        case State::SendComplete:
        case State::HeadReady:
        case State::Failed:
        case State::Closed:
            break;  // no call pending: what arrived waits for the next call
    }
    return true;
}

// The target of the pending query's report, and the bound of the engine's buffer: the held one
// while the query's hold lasts (batch_rule.h), the plain one otherwise.
uint64_t Request::reportTarget() const {
    const bool holding = state_ == RequestState::Querying && holdUntil_ &&
                         progress_ != TransferProgress::Ended && error_ == 0 &&
                         std::chrono::steady_clock::now() < *holdUntil_;
    return holding ? heldBatchTarget(handedOver_, bodyLength_) : batchTarget(handedOver_);
}

Notification Request::failure(DWORD api) const {
    Notification n = Notification::plain(WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, context_);
    n.result.dwResult = api;
    n.result.dwError = error_;
    return n;
}

// Ends an accepted call: tells the engine to resume a paused transfer when a read made room,
// then delivers on this thread what the call completed at once (unless a delivery of this
// request is already running, see NotificationDelivery).
void Request::finishCall(std::unique_lock<std::mutex> &lock) {
    const bool resume = resumeWanted_;
    resumeWanted_ = false;
    lock.unlock();
    if (resume) {
        try {
            Engine::instance().resume(shared_from_this());
        } catch (...) {
            // No memory for the command: the transfer stays paused, and the next read asks
            // again; a hold ends at the engine's next turn.
        }
    }
    delivery_.deliver(handle_);
}

DWORD Request::send(DWORD_PTR context, std::string extraHeaders) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!advance(RequestEvent::Send)) {
            return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
        }
        context_ = context;
        settings_.extraHeaders = std::move(extraHeaders);
        // libcurl over OpenSSL does not read SSL_CERT_FILE by itself; OpenSSL programs do.
        const char *caFile = std::getenv("SSL_CERT_FILE");
        settings_.caFile = caFile == nullptr ? "" : caFile;
    }
    try {
        Engine::instance().start(shared_from_this());
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        advance(RequestEvent::SendRefused);
        throw;
    }
    return 0;
}

DWORD Request::receiveResponse() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!advance(RequestEvent::ReceiveResponse)) {
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    }
    finishCall(lock);
    return 0;
}

DWORD Request::queryDataAvailable() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!advance(RequestEvent::QueryData)) {
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    }
    finishCall(lock);
    return 0;
}

DWORD Request::readData(void *buffer, DWORD count) {
    if (buffer == nullptr || count == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!advance(RequestEvent::ReadData, buffer, count)) {
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    }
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
        started = state_ != RequestState::Idle;
        if (!advance(RequestEvent::Close)) {
            return;
        }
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
    progress_ = TransferProgress::Sent;
    advance(RequestEvent::TransferNews);
}

void Request::transferRedirected(std::wstring url) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != RequestState::Closed) {
        redirects_.push_back(std::move(url));
        advance(RequestEvent::TransferNews);
    }
}

void Request::transferHead(std::string head, std::optional<uint64_t> bodyLength) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != RequestState::Closed) {
        head_ = std::move(head);
        bodyLength_ = bodyLength;
        if (bodyLength) {
            body_.reserve(static_cast<size_t>(std::min(*bodyLength, kMaximumBatch)));
        }
        progress_ = TransferProgress::HeadIn;
        advance(RequestEvent::TransferNews);
    }
}

bool Request::transferBody(const char *data, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == RequestState::Closed || n == 0) {
        return true;  // dropped; the engine removes a closed request's transfer soon
    }
    if (body_.size() >= reportTarget()) {
        paused_ = true;
        return false;
    }
    body_.append(data, n);
    advance(RequestEvent::TransferNews);
    return true;
}

void Request::transferEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = TransferProgress::Ended;
    if (body_.size() == 0) {
        body_.releaseSpare();  // no more bytes will come to fill them
    }
    advance(RequestEvent::TransferNews);
}

void Request::transferFailed(DWORD error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_ == 0 && progress_ != TransferProgress::Ended) {
        error_ = error;
        advance(RequestEvent::TransferNews);
    }
}

bool Request::paused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

bool Request::transferResumed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(paused_, false);
}

std::optional<std::chrono::steady_clock::time_point> Request::holdDue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == RequestState::Querying ? holdUntil_ : std::nullopt;
}

bool Request::releaseHold(std::chrono::steady_clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != RequestState::Querying || !holdUntil_ || now < *holdUntil_) {
        return false;
    }
    advance(RequestEvent::TransferNews);  // the plain target holds now: the query is answered
    return true;
}

void Request::deliver() {
    delivery_.deliver(handle_);
}

}  // namespace tavrel::standin
