/*
 * Builds the absolute URL in one pass: scheme, host, an explicit port, then the object name as the
 * path.
 */
#include "winhttp/request_url.h"

#include "winhttp/text_conversion.h"

namespace tavrel::winhttp {

std::string requestUrl(bool secure, const std::string &host, INTERNET_PORT port,
                       const wchar_t *objectName) {
    if (port == INTERNET_DEFAULT_PORT) {
        port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    }
    std::string url = secure ? "https://" : "http://";
    // Connection keeps an IPv6 literal bare, so ::1 becomes [::1] here; without brackets its
    // colons would run into the port's.
    if (host.find(':') != std::string::npos && host.front() != '[') {
        url += "[" + host + "]";
    } else {
        url += host;
    }
    url += ':';
    url += std::to_string(port);

    const std::string object = toUtf8(objectName);  // null gives ""
    if (object.empty() || object.front() != '/') {
        url += '/';
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : object) {
        // A percent sign passes unchanged, so escapes already in the name are not encoded twice; a
        // space becomes %20.
        if (c <= 0x20 || c >= 0x7F) {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        } else {
            url += static_cast<char>(c);
        }
    }
    return url;
}

}  // namespace tavrel::winhttp
