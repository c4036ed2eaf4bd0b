// A request: what its caller asked for, what the transfer has brought so far, and the one
// place (Request::advance) where the two meet, change the state and post notifications. How
// much a data report carries, and when the transfer pauses, is its ReportFlow's to answer.
//
// Threads: the API calls run on any caller thread; the transfer* methods run on the transfer's
// thread (from libcurl callbacks) and only record (no callback of the caller runs from them).
// Everything is guarded by one mutex; notifications are posted under it (so their order is the
// order of the transitions) and delivered by deliver() with no lock held. The request issues
// commands to its transfer only through the TransferCommands it was opened with, never under its
// lock.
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
#include "winhttp/report_flow.h"
#include "winhttp/request_state.h"
#include "winhttp/session.h"
#include "winhttp/transfer_commands.h"

namespace tavrel::winhttp {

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
    using Clock = std::chrono::steady_clock;
    // `commands` outlives the request.
    Request(RequestSettings settings, TransferCommands &commands);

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

    // The transfer's side (its thread only).
    RequestSettings settings() const;
    bool closed() const;
    void transferSent();  // the request has been written
    void transferRedirected(std::wstring url);
    // The final response's head, and the length of its body when the head gives one.
    void transferHead(std::string head, std::optional<uint64_t> bodyLength);
    // False: the transfer must pause (ReportFlow::mustPause), the bytes are not taken, and
    // paused() holds until transferResumed. Throws std::bad_alloc when the bytes cannot be
    // stored.
    bool transferBody(const char *data, size_t n);
    void transferEnded();
    void transferFailed(DWORD error);
    // Whether the transfer is paused for want of a reader; a call that lets it go on issues
    // the resume command. transferResumed() ends the pause (the transfer lets libcurl go on
    // next) and tells whether there was one.
    bool paused() const;
    bool transferResumed();
    // When the pending query's hold ends (report_flow.h); none while no query is held.
    std::optional<Clock::time_point> holdDue() const;
    // Answers a query whose hold has ended by `now` with the plain target; true when it did.
    bool releaseHold(Clock::time_point now);
    // Delivers what is queued; call with no lock held, outside libcurl callbacks.
    void deliver();

  private:
    // `now`: the time the flow's decisions are made at (the hold's end, when one is released).
    bool advance(RequestEvent event, Clock::time_point now = Clock::now(),
                 void *readBuffer = nullptr, DWORD readCount = 0);
    bool takeCall(RequestEvent event, void *readBuffer, DWORD readCount);
    BodySupply supply() const;
    void post(DWORD status, DWORD count = 0);
    void postRedirects();
    void postFailure(DWORD api);
    void postReadCompletion();
    void finishCall(std::unique_lock<std::mutex> &lock);

    TransferCommands &commands_;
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
    ReportFlow flow_;

    // The pending read: the caller's buffer, ours to write until the read completes or the
    // request is closed, and never after.
    void *readBuffer_ = nullptr;
    DWORD readCount_ = 0;
};

}  // namespace tavrel::winhttp
