// A request: what its caller asked for, what the transfer has brought so far, and the one
// place (Request::advance) where the two meet, change the state and post notifications.
//
// Threads: the API calls run on any caller thread; the transfer* methods run on the engine's
// thread, from libcurl callbacks, and only record (no callback of the caller runs from them).
// Everything is guarded by one mutex; notifications are posted under it (so their order is
// the order of the transitions) and delivered by deliver() with no lock held.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winhttp/body_buffer.h"
#include "winhttp/handle_table.h"
#include "winhttp/notification_delivery.h"
#include "winhttp/request_state.h"
#include "winhttp/session.h"

namespace tavrel::standin {

// What the transfer needs, fixed when the request is sent.
struct RequestSettings {
    std::string url;           // absolute URL, encoded for libcurl
    std::string agent;         // User-Agent; empty: none
    std::string referrer;      // Referer; empty: none
    std::string accept;        // Accept; empty: none (libcurl's default is removed)
    std::string extraHeaders;  // caller's additional header lines, CR LF separated
    std::string caFile;        // SSL_CERT_FILE when the request was sent; empty: system store
    Timeouts timeouts;
};

class Request : public HandleObject, public std::enable_shared_from_this<Request> {
  public:
    static constexpr HandleKind kKind = HandleKind::Request;
    explicit Request(RequestSettings settings);

    void setHandle(HINTERNET handle) { handle_ = handle; }

    // The calls of the API. Each returns 0 when the call was accepted (its completion may have
    // been delivered on this thread before it returns) or the error to report.
    DWORD send(DWORD_PTR context, std::string extraHeaders);
    DWORD receiveResponse();
    DWORD queryDataAvailable();
    DWORD readData(void *buffer, DWORD count);
    DWORD queryRawHeaders(void *buffer, DWORD *bytes);
    DWORD setOption(DWORD option, const void *buffer, DWORD length);
    WINHTTP_STATUS_CALLBACK setCallback(WINHTTP_STATUS_CALLBACK callback, DWORD mask);
    // Cancels the pending call and drops everything held; see NotificationDelivery::shutdown.
    void close();

    // The engine's side (engine thread only).
    RequestSettings settings() const;
    bool closed() const;
    void transferSent();  // the request has been written
    void transferRedirected(std::wstring url);
    // The final response's head, and the length of its body when the head gives one.
    void transferHead(std::string head, std::optional<uint64_t> bodyLength);
    // False: the engine's buffer is at its bound, the caller has not read; the transfer must
    // pause (paused() holds until transferResumed) and the bytes are not taken. Throws
    // std::bad_alloc when the bytes cannot be stored.
    bool transferBody(const char *data, size_t n);
    void transferEnded();
    void transferFailed(DWORD error);
    // Whether the transfer is paused for want of a reader; a read that makes room asks the
    // engine to resume it. transferResumed() ends the pause (the engine lets libcurl go on
    // next) and tells whether there was one.
    bool paused() const;
    bool transferResumed();
    // When the pending query's hold ends (batch_rule.h); none while no query is held.
    std::optional<std::chrono::steady_clock::time_point> holdDue() const;
    // Answers a query whose hold has ended by `now` with the plain target; true when it did.
    bool releaseHold(std::chrono::steady_clock::time_point now);
    // Delivers what is queued; call with no lock held, outside libcurl callbacks.
    void deliver();

  private:
    bool advance(RequestEvent event, void *readBuffer = nullptr, DWORD readCount = 0);
    uint64_t reportTarget() const;
    Notification failure(DWORD api) const;
    void finishCall(std::unique_lock<std::mutex> &lock);

    mutable std::mutex mutex_;
    RequestSettings settings_;
    HINTERNET handle_ = nullptr;
    DWORD_PTR context_ = 0;
    RequestState state_ = RequestState::Idle;  // changed by advance() alone
    NotificationDelivery delivery_;

    // What the transfer has brought so far.
    TransferProgress progress_ = TransferProgress::Started;
    DWORD error_ = 0;                      // the transfer's failure; 0 while none
    std::vector<std::wstring> redirects_;  // followed, not yet announced
    bool headAnnounced_ = false;           // HEADERS_AVAILABLE was posted
    std::string head_;                     // raw head of the final response, CR LF lines
    BodyBuffer body_;
    std::optional<uint64_t> bodyLength_;  // as the final head gives it
    uint64_t handedOver_ = 0;             // body bytes copied to the caller so far
    // The pending query's hold ends then; set once its plain target is reached, while there
    // is a larger batch to wait for.
    std::optional<std::chrono::steady_clock::time_point> holdUntil_;
    bool paused_ = false;        // set by a refused transferBody, cleared by transferResumed
    bool resumeWanted_ = false;  // set by advance(): tell the engine after unlocking

    // The pending read: the caller's buffer, ours to write until the read completes or the
    // request is closed, and never after.
    void *readBuffer_ = nullptr;
    DWORD readCount_ = 0;
};

}  // namespace tavrel::standin
