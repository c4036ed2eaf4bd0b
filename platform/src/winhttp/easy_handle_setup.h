// The options of one request's libcurl easy handle that follow from its settings and from how
// the stand-in uses libcurl; the transfer's callbacks are set by the transfer itself.
#pragma once

#include <memory>

#include <curl/curl.h>

#include "winhttp/request.h"

namespace tavrel::winhttp {

struct EasyHandleCleanup {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleCleanup>;

struct HeaderListFree {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// The request's header lines for libcurl: Accept (given empty, libcurl sends none) and the
// caller's additional lines. Throws std::bad_alloc.
HeaderList requestHeaderLines(const RequestSettings &settings);

// Sets `easy` up for `settings` (URL, agent, referrer, CA file, the header lines `headers`, which
// must outlive the handle's use), HTTP/1.1 only, bodies as sent, redirects left to the caller,
// a connection of its own, libcurl's errors into `errorText` (CURL_ERROR_SIZE bytes). Throws
// std::runtime_error when libcurl refuses an option.
void setUpEasyHandle(CURL *easy, const RequestSettings &settings, curl_slist *headers,
                     char *errorText);

}  // namespace tavrel::winhttp
