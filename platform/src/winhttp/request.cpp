#include "winhttp/request.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "winhttp/text_conversion.h"

namespace tavrel::winhttp {

Request::Request(RequestSettings settings, TransferCommands &commands)
    : HandleObject(kKind), commands_(commands), settings_(std::move(settings)) {}

// The only function that changes state_. A call of the caller is taken first (takeCall); then
// the pending call, if any, meets what the transfer has brought. Runs under mutex_ after every
// change on either side; each notification it posts is the consequence of exactly one state
// change made here. It never calls out: delivery happens afterwards, with no lock held
// (finishCall on a caller's thread, deliver() on the transfer's).
bool Request::advance(RequestEvent event, Clock::time_point now, void *readBuffer,
                      DWORD readCount) {
    using State = RequestState;
    if (!takeCall(event, readBuffer, readCount)) {
        return false;
    }
    switch (state_) {
        case State::Sending:
            if (progress_ >= TransferProgress::Sent) {
                state_ = State::SendComplete;
                post(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE);
            } else if (error_ != 0) {
                state_ = State::Failed;
                postFailure(API_SEND_REQUEST);
            }
            break;
        case State::WaitingHead:
            postRedirects();
            if (progress_ >= TransferProgress::HeadIn) {
                state_ = State::HeadReady;
                headAnnounced_ = true;
                post(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE);
            } else if (error_ != 0) {
                state_ = State::Failed;
                postFailure(API_RECEIVE_RESPONSE);
            }
            break;
        case State::Querying: {
            const bool byCall = event == RequestEvent::QueryData;
            const QueryAnswer answer = flow_.answerQuery(body_.size(), supply(), now, byCall);
            switch (answer.kind) {
                case QueryAnswer::Kind::Wait:
                    break;
                case QueryAnswer::Kind::Bytes:
                case QueryAnswer::Kind::End:
                    state_ = State::HeadReady;
                    post(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, answer.count);
                    break;
                case QueryAnswer::Kind::Failure:
                    state_ = State::Failed;
                    postFailure(API_QUERY_DATA_AVAILABLE);
                    break;
            }
            break;
        }
        case State::Reading:
            if (body_.size() > 0 || progress_ == TransferProgress::Ended) {
                state_ = State::HeadReady;
                postReadCompletion();
            } else if (error_ != 0) {
                readBuffer_ = nullptr;
                readCount_ = 0;
                state_ = State::Failed;
                postFailure(API_READ_DATA);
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

// The first half of advance(): a call of the caller is taken only in the state that allows it,
// and only once the answer to the call before it has been delivered: a call is pending from its
// acceptance until its own notification is handed to the callback (false otherwise, and nothing
// changes; a read brings its buffer). Every other event is taken as it comes.
bool Request::takeCall(RequestEvent event, void *readBuffer, DWORD readCount) {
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
            if (state_ != State::Sending) {
                return false;  // closed meanwhile
            }
            state_ = State::Idle;
            return true;
        case RequestEvent::Close:
            if (state_ == State::Closed) {
                return false;
            }
            state_ = State::Closed;
            return true;
        case RequestEvent::ReceiveResponse:
            return take(State::SendComplete, State::WaitingHead);
        case RequestEvent::QueryData:
            return take(State::HeadReady, State::Querying);
        case RequestEvent::ReadData:
            if (!take(State::HeadReady, State::Reading)) {
                return false;
            }
            readBuffer_ = readBuffer;
            readCount_ = readCount;
            return true;
        case RequestEvent::TransferNews:
            return true;
    }
    return false;
}

BodySupply Request::supply() const {
    if (progress_ == TransferProgress::Ended) {
        return BodySupply::Ended;
    }
    return error_ != 0 ? BodySupply::Failed : BodySupply::Arriving;
}

void Request::post(DWORD status, DWORD count) {
    Notification n = Notification::plain(status, context_);
    n.count = count;
    delivery_.post(std::move(n));
}

// The redirects followed so far, news on the way to the head; none of them answers the call.
void Request::postRedirects() {
    for (std::wstring &url : redirects_) {
        Notification n = Notification::plain(WINHTTP_CALLBACK_STATUS_REDIRECT, context_);
        n.url = std::move(url);
        delivery_.post(std::move(n));
    }
    redirects_.clear();
}

void Request::postFailure(DWORD api) {
    Notification n = Notification::plain(WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, context_);
    n.result.dwResult = api;
    n.result.dwError = error_;
    delivery_.post(std::move(n));
}

// The pending read takes what is waiting; the buffer goes back to the caller with this
// completion.
void Request::postReadCompletion() {
    Notification n = Notification::plain(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, context_);
    n.buffer = readBuffer_;
    n.bytesRead = static_cast<DWORD>(body_.take(readBuffer_, readCount_));
    flow_.handedOver(n.bytesRead);
    readBuffer_ = nullptr;
    readCount_ = 0;
    if (progress_ == TransferProgress::Ended && body_.size() == 0) {
        body_.releaseSpare();  // no more bytes will come to fill them
    }
    delivery_.post(std::move(n));
}

// Ends an accepted call: has the transfer looked at again when the call changed its flow (a
// read made room, a query began a hold), then delivers on this thread what the call completed
// at once (unless a delivery of this request is already running, see NotificationDelivery).
void Request::finishCall(std::unique_lock<std::mutex> &lock) {
    const bool wake = flow_.wantsResume(body_.size(), Clock::now());
    lock.unlock();
    if (wake) {
        try {
            commands_.resume(shared_from_this());
        } catch (...) {
            // No memory for the command: the transfer stays paused, and the next read asks
            // again; a hold ends at the transfer's next turn.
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
        commands_.start(shared_from_this());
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
    if (!advance(RequestEvent::ReadData, Clock::now(), buffer, count)) {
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
            commands_.cancel(shared_from_this());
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
        flow_.bodyStarts(bodyLength);
        if (bodyLength) {
            body_.reserve(static_cast<size_t>(std::min(*bodyLength, kMaximumReport)));
        }
        progress_ = TransferProgress::HeadIn;
        advance(RequestEvent::TransferNews);
    }
}

bool Request::transferBody(const char *data, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == RequestState::Closed || n == 0) {
        return true;  // dropped; a closed request's transfer is cancelled
    }
    if (flow_.mustPause(body_.size(), Clock::now())) {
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
    return flow_.paused();
}

bool Request::transferResumed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return flow_.resumed();
}

std::optional<Request::Clock::time_point> Request::holdDue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == RequestState::Querying ? flow_.holdDue() : std::nullopt;
}

bool Request::releaseHold(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != RequestState::Querying || !flow_.holdOver(now)) {
        return false;
    }
    advance(RequestEvent::TransferNews, now);  // the plain target holds now: it is answered
    return true;
}

void Request::deliver() {
    delivery_.deliver(handle_);
}

}  // namespace tavrel::winhttp
