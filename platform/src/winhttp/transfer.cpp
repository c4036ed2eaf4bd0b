#include "winhttp/transfer.h"

#include <strings.h>

#include <cstring>
#include <stdexcept>

#include "winhttp/text_conversion.h"

namespace tavrel::standin {

namespace {

constexpr long kReceiveBufferBytes = 128 * 1024;

void check(CURLcode code) {
    if (code != CURLE_OK) {
        throw std::runtime_error(curl_easy_strerror(code));
    }
}

bool startsWithNoCase(const char *text, size_t length, const char *prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    return length >= n && strncasecmp(text, prefix, n) == 0;
}

bool isRedirectStatus(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

curl_slist *appendHeader(curl_slist *list, const std::string &line) {
    curl_slist *longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) {
        curl_slist_free_all(list);
        throw std::bad_alloc();
    }
    return longer;
}

}  // namespace

Transfer::Transfer(std::shared_ptr<Request> request, CURLM *multi, SocketRegistry &sockets,
                   std::vector<std::shared_ptr<Request>> &deliveries)
    : request_(std::move(request)), multi_(multi), sockets_(sockets), deliveries_(deliveries) {
    const RequestSettings settings = request_->settings();
    connectTimeoutMs_ = settings.timeouts.connectMs;
    receiveTimeoutMs_ = settings.timeouts.receiveMs;
    url_ = settings.url;
    easy_ = curl_easy_init();
    if (easy_ == nullptr) {
        throw std::bad_alloc();
    }
    // libcurl sends "Accept: */*" unless the header is given empty.
    headers_ =
        appendHeader(headers_, settings.accept.empty() ? "Accept:" : "Accept: " + settings.accept);
    size_t begin = 0;
    const std::string &extra = settings.extraHeaders;
    while (begin < extra.size()) {
        size_t end = extra.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            end = extra.size();
        }
        if (end > begin) {
            headers_ = appendHeader(headers_, extra.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    // libcurl's connect time-out would include name resolution; ours starts with the first
    // socket (see deadline()), so libcurl's is set as long as it goes (0 would mean 300 s).
    const long curlConnectMs = 0x7FFFFFFFL;

    check(curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str()));
    check(curl_easy_setopt(easy_, CURLOPT_PRIVATE, this));
    check(curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_));
    check(curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https"));
    check(curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    check(curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L));  // followed here, see finished()
    check(curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L));  // bodies as sent
    check(curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    check(curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_));
    check(curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, curlConnectMs));
#if LIBCURL_VERSION_NUM >= 0x075700
    // Removing a transfer whose name is still being resolved would otherwise wait on the
    // engine's thread for libcurl's resolver thread to return; the resolver thread is left to
    // end by itself instead (libcurl 7.87 and later).
    check(curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L));
#endif
    check(curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes));
    check(curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!settings.caFile.empty()) {
        check(curl_easy_setopt(easy_, CURLOPT_CAINFO, settings.caFile.c_str()));
        check(curl_easy_setopt(easy_, CURLOPT_PROXY_CAINFO, settings.caFile.c_str()));
    }
    if (!settings.agent.empty()) {
        check(curl_easy_setopt(easy_, CURLOPT_USERAGENT, settings.agent.c_str()));
    }
    if (!settings.referrer.empty()) {
        check(curl_easy_setopt(easy_, CURLOPT_REFERER, settings.referrer.c_str()));
    }
    check(curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Transfer::onOpenSocket));
    check(curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this));
    check(curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &SocketRegistry::onClose));
    check(curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, &sockets_));
    // The debug callback is how libcurl tells what it wrote and read; it replaces the verbose
    // text on stderr.
    check(curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &Transfer::onDebug));
    check(curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this));
    check(curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L));
    check(curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Transfer::onPrereq));
    check(curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this));
    check(curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader));
    check(curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this));
    check(curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onBody));
    check(curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this));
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

void Transfer::startHop() {
    connecting_ = false;
    awaitingBytes_ = false;
    written_ = false;
    std::memset(writtenTail_, 0, sizeof writtenTail_);
    socket_ = CURL_SOCKET_BAD;
    paused_ = false;
    headBytes_ = 0;
    head_.clear();
    atStatusLine_ = true;
    sawLocation_ = false;
    hopHeadDone_ = false;
    hopIsRedirect_ = false;
    errorText_[0] = '\0';
}

void Transfer::touched() {
    if (deliveries_.empty() || deliveries_.back() != request_) {
        deliveries_.push_back(request_);
    }
}

// --- libcurl callbacks: record only; never throw into libcurl. ---

// Each socket of a connection attempt (several with happy eyeballs); the first one starts the
// connect clock, name resolution being over by then. libcurl may also connect afresh after the
// connection was ready (a reused connection found dead): that is connecting again.
curl_socket_t Transfer::onOpenSocket(void *self, curlsocktype purpose, curl_sockaddr *address) {
    auto *t = static_cast<Transfer *>(self);
    if (purpose != CURLSOCKTYPE_IPCXN || address == nullptr) {
        return CURL_SOCKET_BAD;
    }
    const curl_socket_t socket = t->sockets_.open(*address);
    if (socket != CURL_SOCKET_BAD && !t->connecting_) {
        t->connecting_ = true;
        t->awaitingBytes_ = false;
        t->connectStarted_ = std::chrono::steady_clock::now();
    }
    return socket;
}

// The connection is ready (fresh or reused); libcurl writes the request next.
int Transfer::onPrereq(void *self, char *peerIp, char *, int peerPort, int localPort) {
    auto *t = static_cast<Transfer *>(self);
    t->connecting_ = false;
    t->awaitingBytes_ = true;
    t->everConnected_ = true;
    t->lastActivity_ = std::chrono::steady_clock::now();
    t->socket_ = t->sockets_.find(localPort, peerIp, peerPort);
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
                t->lastActivity_ = std::chrono::steady_clock::now();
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
    if (!awaitingBytes_ || written_ || n == 0) {
        return;
    }
    const size_t keep = sizeof writtenTail_;
    if (n >= keep) {
        std::memcpy(writtenTail_, data + n - keep, keep);
    } else {
        std::memmove(writtenTail_, writtenTail_ + n, keep - n);
        std::memcpy(writtenTail_ + keep - n, data, n);
    }
    if (std::memcmp(writtenTail_, "\r\n\r\n", keep) == 0) {
        requestWritten();
    }
}

// SENDREQUEST_COMPLETE follows the first request written; later hops are redirects.
void Transfer::requestWritten() {
    written_ = true;
    if (!everWritten_) {
        everWritten_ = true;
        request_->transferSent();
        touched();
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
// of a chunked body's trailer. Every response of the hop is counted against the head limit,
// 1xx interim responses each on their own.
bool Transfer::headerLine(const char *data, size_t n) {
    if (abort_ != AbortReason::None) {
        return false;
    }
    lastActivity_ = std::chrono::steady_clock::now();
    if (!written_) {
        requestWritten();  // an answer has come, so the request has gone out
    }
    if (hopHeadDone_) {
        return true;  // trailers: not part of the head
    }
    if (atStatusLine_) {
        atStatusLine_ = false;
        headBytes_ = 0;
        head_.clear();
        sawLocation_ = false;
    }
    headBytes_ += n;
    if (headBytes_ > kHeadLimit) {
        abort_ = AbortReason::HeadTooLarge;
        return false;
    }
    size_t length = n;
    while (length > 0 && (data[length - 1] == '\n' || data[length - 1] == '\r')) {
        --length;
    }
    if (length == 0) {
        return headEnded();
    }
    head_.append(data, length);
    head_ += "\r\n";
    if (startsWithNoCase(data, length, "location:")) {
        sawLocation_ = true;
    }
    return true;
}

bool Transfer::headEnded() {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    atStatusLine_ = true;
    if (code >= 100 && code < 200) {
        return true;  // interim response; the real one follows
    }
    hopHeadDone_ = true;
    if (isRedirectStatus(code) && sawLocation_) {
        hopIsRedirect_ = true;  // followed or refused once the hop is done, see finished()
        return true;
    }
    if (!lengthUsable()) {
        abort_ = AbortReason::InvalidLength;
        return false;
    }
    head_ += "\r\n";
    finalHead_ = true;
    request_->transferHead(std::move(head_));
    touched();
    return true;
}

// libcurl takes a Content-Length that it cannot represent (more digits than 64 bits hold) for
// "no length" and would read to the close, reporting a truncated body as complete. Unless the
// chunked coding overrides the length, such a head is malformed.
bool Transfer::lengthUsable() {
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) {
        return true;
    }
    struct curl_header *header = nullptr;
    if (curl_easy_header(easy_, "Content-Length", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return true;
    }
    return curl_easy_header(easy_, "Transfer-Encoding", 0, CURLH_HEADER, -1, &header) == CURLHE_OK;
}

bool Transfer::body(const char *data, size_t n) {
    lastActivity_ = std::chrono::steady_clock::now();
    if (hopIsRedirect_) {
        return true;  // a redirect's body is discarded
    }
    if (!request_->transferBody(data, n)) {
        paused_ = true;
        return false;
    }
    touched();
    return true;
}

// --- engine loop ---

bool Transfer::finished(CURLcode code) {
    awaitingBytes_ = false;
    touched();
    if (code == CURLE_OK && hopIsRedirect_) {
        return followRedirect();
    }
    if (code == CURLE_OK && !finalHead_) {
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
        failure.requestWritten = written_;
        failure.headComplete = finalHead_;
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
    if (!paused_) {
        return;
    }
    paused_ = false;
    lastActivity_ = std::chrono::steady_clock::now();
    curl_easy_pause(easy_, CURLPAUSE_CONT);  // may deliver the held-back bytes right here
}

std::optional<std::chrono::steady_clock::time_point> Transfer::deadline() const {
    if (connecting_ && connectTimeoutMs_ != Timeouts::kNoTimeout) {
        return connectStarted_ + std::chrono::milliseconds(connectTimeoutMs_);
    }
    if (!awaitingBytes_ || paused_ || receiveTimeoutMs_ == Timeouts::kNoTimeout) {
        return std::nullopt;
    }
    return lastActivity_ + std::chrono::milliseconds(receiveTimeoutMs_);
}

bool Transfer::expireIfSilent(std::chrono::steady_clock::time_point now) {
    auto due = deadline();
    if (!due || *due > now) {
        return false;
    }
    if (awaitingBytes_ && socket_ != CURL_SOCKET_BAD && sockets_.isOpen(socket_)) {
        const auto received = lastDataReceived(socket_);
        if (received && *received > lastActivity_) {
            lastActivity_ = *received;
            due = deadline();
            if (!due || *due > now) {
                return false;
            }
        }
    }
    request_->transferFailed(ERROR_WINHTTP_TIMEOUT);
    touched();
    return true;
}

}  // namespace tavrel::standin
