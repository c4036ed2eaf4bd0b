#include "winhttp/transfer.h"

#include <strings.h>

#include <cstring>
#include <stdexcept>

#include "winhttp/easy_handle_setup.h"
#include "winhttp/text_conversion.h"

namespace tavrel::winhttp {

namespace {

void check(CURLcode code) {
    if (code != CURLE_OK) {
        throw std::runtime_error(curl_easy_strerror(code));
    }
}

bool startsWithNoCase(const char *text, size_t length, const char *prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    return length >= n && strncasecmp(text, prefix, n) == 0;
}

using Clock = std::chrono::steady_clock;

// When a time-out of `ms` counted from `start` runs out; never (Clock's last time point) for
// kNoTimeout.
Clock::time_point after(Clock::time_point start, DWORD ms) {
    if (ms == Timeouts::kNoTimeout) {
        return Clock::time_point::max();
    }
    return start + std::chrono::milliseconds(ms);
}

}  // namespace

Transfer::Transfer(std::shared_ptr<Request> request, CURLM *multi, SocketRegistry &sockets,
                   std::vector<std::shared_ptr<Request>> &deliveries)
    : request_(std::move(request)), multi_(multi), sockets_(sockets), deliveries_(deliveries) {
    const RequestSettings settings = request_->settings();
    connectTimeoutMs_ = settings.timeouts.connectMs;
    receiveTimeoutMs_ = settings.timeouts.receiveMs;
    url_ = settings.url;
    // Owned here until the transfer is whole: a refused option leaks nothing, since no
    // destructor runs for a constructor that throws.
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        throw std::bad_alloc();
    }
    HeaderList headers = requestHeaderLines(settings);
    setUpEasyHandle(easy.get(), settings, headers.get(), errorText_);
    check(curl_easy_setopt(easy.get(), CURLOPT_PRIVATE, this));
    check(curl_easy_setopt(easy.get(), CURLOPT_OPENSOCKETFUNCTION, &Transfer::onOpenSocket));
    check(curl_easy_setopt(easy.get(), CURLOPT_OPENSOCKETDATA, this));
    check(curl_easy_setopt(easy.get(), CURLOPT_CLOSESOCKETFUNCTION, &SocketRegistry::onClose));
    check(curl_easy_setopt(easy.get(), CURLOPT_CLOSESOCKETDATA, &sockets_));
    // The debug callback is how libcurl tells what it wrote and read; it replaces the verbose
    // text on stderr.
    check(curl_easy_setopt(easy.get(), CURLOPT_DEBUGFUNCTION, &Transfer::onDebug));
    check(curl_easy_setopt(easy.get(), CURLOPT_DEBUGDATA, this));
    check(curl_easy_setopt(easy.get(), CURLOPT_VERBOSE, 1L));
    check(curl_easy_setopt(easy.get(), CURLOPT_PREREQFUNCTION, &Transfer::onPrereq));
    check(curl_easy_setopt(easy.get(), CURLOPT_PREREQDATA, this));
    check(curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &Transfer::onHeader));
    check(curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, this));
    check(curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Transfer::onBody));
    check(curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, this));
    easy_ = easy.release();
    headers_ = headers.release();
}

Transfer::~Transfer() {
    if (inMulti_) {
        curl_multi_remove_handle(multi_, easy_);
    }
    if (easy_ != nullptr) {
        curl_easy_cleanup(easy_);
    }
    curl_slist_free_all(headers_);
}

bool Transfer::begin() {
    inMulti_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    return inMulti_;
}

// A new hop keeps nothing of the last one; what outlives a hop is kept outside Hop.
void Transfer::startHop() {
    hop_ = Hop{};
    errorText_[0] = '\0';
}

// The only place that changes the hop's phase, but for a new hop's start (startHop), and the
// place of what follows from each change. An event that does not apply to the phase changes
// nothing.
void Transfer::advance(HopEvent event) {
    const HopPhase phase = hop_.phase;
    switch (event) {
        case HopEvent::SocketOpened:
            // The first socket of an attempt starts the connect clock, name resolution being
            // over by then. A fresh connection after the request went out (a reused one found
            // dead) is connecting again, and the request is written anew.
            if (phase < HopPhase::Body && phase != HopPhase::Connecting) {
                hop_.phase = HopPhase::Connecting;
                hop_.connectStarted = std::chrono::steady_clock::now();
            }
            break;
        case HopEvent::ConnectionReady:
            if (phase < HopPhase::Writing) {
                hop_.phase = HopPhase::Writing;
                std::memset(hop_.writtenTail, 0, sizeof hop_.writtenTail);
            }
            break;
        case HopEvent::RequestWritten:
            if (phase < HopPhase::AwaitingHead) {
                hop_.phase = HopPhase::AwaitingHead;
                // SENDREQUEST_COMPLETE follows the first request written; later hops are
                // redirects.
                if (!everWritten_) {
                    everWritten_ = true;
                    request_->transferSent();
                    touched();
                }
            }
            break;
        case HopEvent::FinalHead:
            if (phase == HopPhase::AwaitingHead) {
                hop_.phase = HopPhase::Body;
                // Only the size of the batches depends on the length, never which bytes are
                // delivered.
                request_->transferHead(hop_.head.takeHead(), hop_.head.bodyLength());
                touched();
            }
            break;
        case HopEvent::RedirectHead:
            if (phase == HopPhase::AwaitingHead) {
                hop_.phase = HopPhase::RedirectBody;  // followed or refused at its end: finished()
            }
            break;
        case HopEvent::Ended:
            hop_.phase = HopPhase::Done;
            break;
    }
}

void Transfer::touched() {
    if (deliveries_.empty() || deliveries_.back() != request_) {
        deliveries_.push_back(request_);
    }
}

// --- libcurl callbacks: record only; never throw into libcurl. ---

// Each socket of a connection attempt (several with happy eyeballs).
curl_socket_t Transfer::onOpenSocket(void *self, curlsocktype purpose, curl_sockaddr *address) {
    auto *t = static_cast<Transfer *>(self);
    if (purpose != CURLSOCKTYPE_IPCXN || address == nullptr) {
        return CURL_SOCKET_BAD;
    }
    const curl_socket_t socket = t->sockets_.open(*address);
    if (socket != CURL_SOCKET_BAD) {
        t->advance(HopEvent::SocketOpened);
    }
    return socket;
}

// The connection is ready (fresh or reused); libcurl writes the request next. The receive
// time-out runs from here to the end of the hop.
int Transfer::onPrereq(void *self, char *peerIp, char *, int peerPort, int localPort) {
    auto *t = static_cast<Transfer *>(self);
    t->advance(HopEvent::ConnectionReady);
    t->everConnected_ = true;
    t->hop_.lastActivity = std::chrono::steady_clock::now();
    t->hop_.socket = t->sockets_.find(localPort, peerIp, peerPort);
    return CURL_PREREQFUNC_OK;
}

int Transfer::onDebug(CURL *, curl_infotype type, char *data, size_t n, void *self) {
    auto *t = static_cast<Transfer *>(self);
    try {
        switch (type) {
            case CURLINFO_HEADER_OUT:
            case CURLINFO_DATA_OUT:
                t->requestBytesWritten(data, n);
                break;
            case CURLINFO_HEADER_IN:
            case CURLINFO_DATA_IN:  // body bytes as received, chunk framing included
                t->hop_.lastActivity = std::chrono::steady_clock::now();
                break;
            default:
                break;
        }
    } catch (...) {
        // libcurl takes no refusal from here; the next header or body callback stops it.
        t->abort_ = AbortReason::OutOfMemory;
    }
    return 0;
}

// What libcurl handed to the socket after the connection was ready (a CONNECT to a proxy comes
// before and is not the request). A GET carries no body, so the request has been written whole
// once the bytes written end with the blank line that ends its head.
void Transfer::requestBytesWritten(const char *data, size_t n) {
    if (hop_.phase != HopPhase::Writing || n == 0) {
        return;
    }
    char *tail = hop_.writtenTail;
    const size_t keep = sizeof hop_.writtenTail;
    if (n >= keep) {
        std::memcpy(tail, data + n - keep, keep);
    } else {
        std::memmove(tail, tail + n, keep - n);
        std::memcpy(tail + keep - n, data, n);
    }
    if (std::memcmp(tail, "\r\n\r\n", keep) == 0) {
        advance(HopEvent::RequestWritten);
    }
}

size_t Transfer::onHeader(char *data, size_t size, size_t count, void *self) {
    auto *t = static_cast<Transfer *>(self);
    const size_t n = size * count;
    try {
        return t->headerLine(data, n) ? n : 0;
    } catch (...) {
        t->abort_ = AbortReason::OutOfMemory;
        return 0;
    }
}

size_t Transfer::onBody(char *data, size_t size, size_t count, void *self) {
    auto *t = static_cast<Transfer *>(self);
    const size_t n = size * count;
    if (t->abort_ != AbortReason::None) {
        return 0;
    }
    try {
        return t->body(data, n) ? n : CURL_WRITEFUNC_PAUSE;
    } catch (...) {
        t->abort_ = AbortReason::OutOfMemory;
        return 0;
    }
}

// One line of a response head, as received (status line, header lines, the blank line), or
// of a chunked body's trailer.
bool Transfer::headerLine(const char *data, size_t n) {
    if (abort_ != AbortReason::None) {
        return false;
    }
    hop_.lastActivity = std::chrono::steady_clock::now();
    advance(HopEvent::RequestWritten);  // an answer has come, so the request has gone out
    if (hop_.phase == HopPhase::Body || hop_.phase == HopPhase::RedirectBody) {
        return true;  // trailers: not part of the head
    }
    using Verdict = ResponseHeadReader::Verdict;
    Verdict verdict = hop_.head.line(std::string_view(data, n));
    if (verdict == Verdict::Ended) {
        verdict = hop_.head.judge(libcurlReading());
    }
    switch (verdict) {
        case Verdict::More:
        case Verdict::Ended:
        case Verdict::Interim:  // the real response follows
            return true;
        case Verdict::TooLarge:
            abort_ = AbortReason::HeadTooLarge;
            return false;
        case Verdict::FaultyFraming:
            abort_ = AbortReason::FaultyFraming;
            return false;
        case Verdict::Redirect:
            advance(HopEvent::RedirectHead);
            return true;
        case Verdict::Final:
            advance(HopEvent::FinalHead);
            return true;
    }
    return true;
}

// What libcurl made of the head that just ended.
ResponseHeadReader::LibcurlReading Transfer::libcurlReading() {
    ResponseHeadReader::LibcurlReading reading;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &reading.status);
    long version = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
    reading.http10 = version == CURL_HTTP_VERSION_1_0;
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) {
        reading.length = static_cast<uint64_t>(length);
    }
    return reading;
}

bool Transfer::body(const char *data, size_t n) {
    hop_.lastActivity = std::chrono::steady_clock::now();
    if (hop_.phase == HopPhase::RedirectBody) {
        return true;  // a redirect's body is discarded
    }
    if (!request_->transferBody(data, n)) {
        return false;  // paused until the request has room again: resume()
    }
    touched();
    return true;
}

// --- engine loop ---

// The phase the hop ended in tells how far it came: the final head went to the request only
// in Body, which no later hop follows.
bool Transfer::finished(CURLcode code) {
    const HopPhase ended = hop_.phase;
    advance(HopEvent::Ended);
    touched();
    if (code == CURLE_OK && ended == HopPhase::RedirectBody) {
        return followRedirect();
    }
    const bool headComplete = ended == HopPhase::Body;
    if (code == CURLE_OK && !headComplete) {
        // libcurl accepts a connection closed inside the head as the end of the response; the
        // response never arrived whole.
        request_->transferFailed(ERROR_WINHTTP_CONNECTION_ERROR);
    } else if (code == CURLE_OK) {
        request_->transferEnded();
    } else {
        TransferFailure failure;
        failure.code = code;
        failure.reason = abort_;
        failure.connected = everConnected_;
        failure.requestWritten = ended >= HopPhase::AwaitingHead;
        failure.headComplete = headComplete;
        failure.detail = errorText_;
        request_->transferFailed(mapTransferFailure(failure));
    }
    return false;
}

// libcurl resolves the Location against the hop's URL once the hop is done
// (CURLINFO_REDIRECT_URL); the policy: at most kMaxRedirects, only to http or https, never
// from https to http.
bool Transfer::followRedirect() {
    char *target = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target);
    const std::string next = target == nullptr ? "" : target;
    const bool toHttp = startsWithNoCase(next.data(), next.size(), "http://");
    const bool toHttps = startsWithNoCase(next.data(), next.size(), "https://");
    const bool fromHttps = startsWithNoCase(url_.data(), url_.size(), "https://");
    if (redirectsFollowed_ >= kMaxRedirects || !(toHttp || toHttps) || (fromHttps && toHttp)) {
        request_->transferFailed(ERROR_WINHTTP_REDIRECT_FAILED);
        return false;
    }
    ++redirectsFollowed_;
    request_->transferRedirected(fromUtf8(next));
    curl_multi_remove_handle(multi_, easy_);
    inMulti_ = false;
    url_ = next;
    startHop();
    if (curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str()) == CURLE_OK && begin()) {
        return true;
    }
    request_->transferFailed(ERROR_WINHTTP_INTERNAL_ERROR);
    return false;
}

void Transfer::resume() {
    if (!request_->transferResumed()) {
        return;
    }
    hop_.lastActivity = std::chrono::steady_clock::now();
    curl_easy_pause(easy_, CURLPAUSE_CONT);  // may deliver the held-back bytes right here
}

std::optional<std::chrono::steady_clock::time_point> Transfer::due() const {
    const Clock::time_point timeout = dueAt();
    const std::optional<Clock::time_point> hold = request_->holdDue();
    if (hold && *hold < timeout) {
        return hold;
    }
    if (timeout == Clock::time_point::max()) {
        return std::nullopt;
    }
    return timeout;
}

bool Transfer::runDue(std::chrono::steady_clock::time_point now) {
    if (request_->releaseHold(now)) {
        touched();
    }
    return expireIfSilent(now);
}

// expireIfSilent compares this rather than an optional: an empty optional leaves its time point
// unset, and an optimised comparison may read it before the flag, which memcheck reports.
std::chrono::steady_clock::time_point Transfer::dueAt() const {
    switch (hop_.phase) {
        case HopPhase::Connecting:
            return after(hop_.connectStarted, connectTimeoutMs_);
        case HopPhase::Writing:
        case HopPhase::AwaitingHead:
        case HopPhase::Body:
        case HopPhase::RedirectBody:
            if (request_->paused()) {
                return Clock::time_point::max();
            }
            return after(hop_.lastActivity, receiveTimeoutMs_);
        case HopPhase::Resolving:
        case HopPhase::Done:
            break;
    }
    return Clock::time_point::max();
}

bool Transfer::expireIfSilent(std::chrono::steady_clock::time_point now) {
    if (dueAt() > now) {
        return false;
    }
    // The receive time-out: the socket may have had bytes that no callback reported.
    const curl_socket_t socket = hop_.socket;
    if (hop_.phase != HopPhase::Connecting && socket != CURL_SOCKET_BAD &&
        sockets_.isOpen(socket)) {
        const auto received = lastDataReceived(socket);
        if (received && *received > hop_.lastActivity) {
            hop_.lastActivity = *received;
            if (dueAt() > now) {
                return false;
            }
        }
    }
    advance(HopEvent::Ended);
    request_->transferFailed(ERROR_WINHTTP_TIMEOUT);
    touched();
    return true;
}

}  // namespace tavrel::winhttp
