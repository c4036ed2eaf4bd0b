#include "winhttp/easy_handle_setup.h"

#include <new>
#include <stdexcept>
#include <string>

namespace tavrel::winhttp {

namespace {

constexpr long kReceiveBufferBytes = 128 * 1024;

void check(CURLcode code) {
    if (code != CURLE_OK) {
        throw std::runtime_error(curl_easy_strerror(code));
    }
}

// On failure the list stays as it was, still the caller's.
void append(HeaderList &list, const std::string &line) {
    curl_slist *longer = curl_slist_append(list.get(), line.c_str());
    if (longer == nullptr) {
        throw std::bad_alloc();
    }
    (void)list.release();
    list.reset(longer);
}

}  // namespace

HeaderList requestHeaderLines(const RequestSettings &settings) {
    HeaderList lines;
    // libcurl sends "Accept: */*" unless the header is given empty.
    append(lines, settings.accept.empty() ? "Accept:" : "Accept: " + settings.accept);
    size_t begin = 0;
    const std::string &extra = settings.extraHeaders;
    while (begin < extra.size()) {
        size_t end = extra.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            end = extra.size();
        }
        if (end > begin) {
            append(lines, extra.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return lines;
}

void setUpEasyHandle(CURL *easy, const RequestSettings &settings, curl_slist *headers,
                     char *errorText) {
    // libcurl's connect time-out would include name resolution; ours starts with the first
    // socket (Transfer::dueAt), so libcurl's is set as long as it goes (0 would mean 300 s).
    const long curlConnectMs = 0x7FFFFFFFL;

    check(curl_easy_setopt(easy, CURLOPT_URL, settings.url.c_str()));
    check(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText));
    check(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    check(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    check(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));         // followed hop by hop
    check(curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L));  // bodies as sent
    check(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    // Every hop on a connection of its own: bytes a peer sends after a body of known length stay
    // on the connection, and libcurl would read them as the next request's response.
    check(curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L));
    check(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
    check(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, curlConnectMs));
#if LIBCURL_VERSION_NUM >= 0x075700
    // Removing a transfer whose name is still being resolved would otherwise wait on the
    // engine's thread for libcurl's resolver thread to return; the resolver thread is left to
    // end by itself instead (libcurl 7.87 and later).
    check(curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L));
#endif
    check(curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes));
    check(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!settings.caFile.empty()) {
        check(curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str()));
        check(curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, settings.caFile.c_str()));
    }
    if (!settings.agent.empty()) {
        check(curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.agent.c_str()));
    }
    if (!settings.referrer.empty()) {
        check(curl_easy_setopt(easy, CURLOPT_REFERER, settings.referrer.c_str()));
    }
}

}  // namespace tavrel::winhttp
