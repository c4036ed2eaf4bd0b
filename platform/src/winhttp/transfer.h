// One request's libcurl easy handle and what the engine tracks about it. Engine thread only.
//
// libcurl's callbacks (open socket, prereq, debug, header, write) land here and only record: the
// connect clock starts, the request is seen written, the head is read (response_head_reader.h),
// redirects are checked against the policy, body bytes are handed to the Request, which queues
// notifications but never calls the caller from inside libcurl.
//
// Time-outs are our own timers, run by the engine: the connect time-out from the first socket
// of a hop (so name resolution is not limited) until libcurl has the connection ready (TCP,
// proxy tunnel, TLS); the receive time-out from then on, restarted by every byte that arrives
// (libcurl's callbacks report whole header lines and body data; the socket tells about the
// bytes in between: a part of a line, chunk framing).
//
// Redirects are followed by hand, hop by hop, on the same easy handle: the redirect's body is
// discarded, and once the hop is done libcurl's resolution of the Location
// (CURLINFO_REDIRECT_URL) is checked against the policy and the handle re-added with it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "winhttp/curl_error_mapping.h"
#include "winhttp/hop_phase.h"
#include "winhttp/request.h"
#include "winhttp/response_head_reader.h"
#include "winhttp/socket_registry.h"

namespace tavrel::winhttp {

class Transfer {
  public:
    // Sets the easy handle up from the request's settings (easy_handle_setup.h) with the
    // callbacks below; throws when libcurl refuses.
    Transfer(std::shared_ptr<Request> request, CURLM *multi, SocketRegistry &sockets,
             std::vector<std::shared_ptr<Request>> &deliveries);
    ~Transfer();  // takes the handle out of the multi and releases it
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    bool begin();
    // libcurl reports this hop done; returns true when the transfer goes on (a redirect).
    bool finished(CURLcode code);
    // Lets libcurl go on when the request ended its pause (Request::transferResumed).
    void resume();
    // The one time the engine must wake for this transfer: the earlier of its time-out's
    // deadline and the end of its request's hold; none when neither.
    std::optional<std::chrono::steady_clock::time_point> due() const;
    // What is due by `now`: a hold that has ended is released, a silent transfer ended with
    // 12002; true when the transfer ended.
    bool runDue(std::chrono::steady_clock::time_point now);
    Request &request() { return *request_; }

  private:
    static constexpr long kMaxRedirects = 10;

    static curl_socket_t onOpenSocket(void *self, curlsocktype purpose, curl_sockaddr *address);
    static int onPrereq(void *self, char *peerIp, char *, int peerPort, int localPort);
    static int onDebug(CURL *, curl_infotype type, char *data, size_t n, void *self);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    // When a time-out would end the transfer: the connect time-out while connecting, the
    // receive time-out from the connection's being ready to the hop's end, unless the request
    // has it paused (Request::paused); the clock's last time point for none.
    std::chrono::steady_clock::time_point dueAt() const;
    // Ends the transfer with 12002 if its deadline has passed by `now`, once the socket has
    // been asked whether bytes arrived that no callback reported; true when it ended.
    bool expireIfSilent(std::chrono::steady_clock::time_point now);
    bool headerLine(const char *data, size_t n);
    ResponseHeadReader::LibcurlReading libcurlReading();
    bool followRedirect();
    bool body(const char *data, size_t n);
    void requestBytesWritten(const char *data, size_t n);
    void advance(HopEvent event);
    void startHop();
    void touched();

    std::shared_ptr<Request> request_;
    CURLM *multi_;
    SocketRegistry &sockets_;
    std::vector<std::shared_ptr<Request>> &deliveries_;
    CURL *easy_ = nullptr;
    curl_slist *headers_ = nullptr;
    bool inMulti_ = false;
    char errorText_[CURL_ERROR_SIZE] = {};
    DWORD connectTimeoutMs_;
    DWORD receiveTimeoutMs_;

    std::string url_;  // of the current hop
    long redirectsFollowed_ = 0;
    bool everConnected_ = false;  // a connection was ready (prereq seen) on some hop
    bool everWritten_ = false;    // a request was written on some hop

    // The current hop; each hop starts from a fresh one (startHop).
    struct Hop {
        HopPhase phase = HopPhase::Resolving;
        std::chrono::steady_clock::time_point connectStarted;  // the connect time-out's start
        std::chrono::steady_clock::time_point lastActivity;    // the receive time-out's start
        char writtenTail[4] = {};                // the last bytes of the request written so far
        curl_socket_t socket = CURL_SOCKET_BAD;  // the connection's socket, once ready
        ResponseHeadReader head;
    };
    Hop hop_;
    AbortReason abort_ = AbortReason::None;
};

}  // namespace tavrel::winhttp
