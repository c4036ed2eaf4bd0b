// One request's libcurl easy handle and what the engine tracks about it. Engine thread only.
//
// libcurl's callbacks (prereq, header, write) land here and only record: the head is assembled,
// redirects are checked against the policy, body bytes are handed to the Request, which queues
// notifications but never calls the caller from inside libcurl.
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
#include "winhttp/request.h"

namespace tavrel::standin {

class Transfer {
  public:
    // Configures the easy handle from the request's settings; throws when libcurl refuses.
    Transfer(std::shared_ptr<Request> request, CURLM *multi,
             std::vector<std::shared_ptr<Request>> &deliveries);
    ~Transfer();  // takes the handle out of the multi and releases it
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    bool begin();
    // libcurl reports this hop done; returns true when the transfer goes on (a redirect).
    bool finished(CURLcode code);
    void resume();
    // When the receive time-out ends the transfer, unless nothing is awaited or it is paused.
    std::optional<std::chrono::steady_clock::time_point> receiveDeadline() const;
    void timedOut();
    Request &request() { return *request_; }

  private:
    static constexpr size_t kHeadLimit = 64 * 1024;
    static constexpr long kMaxRedirects = 10;

    static int onPrereq(void *self, char *, char *, int, int);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    bool headerLine(const char *data, size_t n);
    bool headEnded();
    bool lengthUsable();
    bool followRedirect();
    bool body(const char *data, size_t n);
    void startHop();
    void touched();

    std::shared_ptr<Request> request_;
    CURLM *multi_;
    std::vector<std::shared_ptr<Request>> &deliveries_;
    CURL *easy_ = nullptr;
    curl_slist *headers_ = nullptr;
    bool inMulti_ = false;
    char errorText_[CURL_ERROR_SIZE] = {};
    DWORD receiveTimeoutMs_;

    std::string url_;  // of the current hop
    long redirectsFollowed_ = 0;
    bool everConnected_ = false;

    // The current hop.
    bool awaitingBytes_ = false;  // the request went out; the receive time-out runs
    bool paused_ = false;
    std::chrono::steady_clock::time_point lastActivity_;
    size_t headBytes_ = 0;
    std::string head_;
    bool atStatusLine_ = true;
    bool sawLocation_ = false;
    bool hopHeadDone_ = false;  // this hop's (non-interim) head is complete
    bool finalHead_ = false;    // the final response's head went to the request
    bool hopIsRedirect_ = false;
    AbortReason abort_ = AbortReason::None;
};

}  // namespace tavrel::standin
