// The parts of an http or https URL as WinHttpCrackUrl and as libcurl's URL parser (curl_url)
// split it, in one form that compares: where both accept a URL, the two must agree. libcurl
// gives an empty path as "/" and the host in its normal form (IPv4 numbers as four decimals,
// IPv6 compressed); a "?" or "#" with nothing after it counts as absent on both sides.
#pragma once

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tavrel/platform.h"

namespace tavrel::test {

struct UrlParts {
    bool ok = false;
    std::string scheme;  // lower case
    std::string user, password;
    std::string host;
    unsigned port = 0;
    std::string path;   // "/" for an empty path
    std::string extra;  // "?query#fragment", either part absent

    bool operator==(const UrlParts &) const = default;

    std::string describe() const {
        if (!ok) {
            return "refused";
        }
        return "scheme=" + scheme + " user=" + user + " password=" + password + " host=" + host +
               " port=" + std::to_string(port) + " path=" + path + " extra=" + extra;
    }
};

namespace url_detail {

struct CurlUrlFree {
    void operator()(CURLU *u) const { curl_url_cleanup(u); }
};

inline std::string part(CURLU *u, CURLUPart which, bool &present, unsigned flags = 0) {
    char *value = nullptr;
    present = curl_url_get(u, which, &value, flags) == CURLUE_OK;
    std::string s = present && value != nullptr ? value : "";
    curl_free(value);
    return s;
}

inline std::string narrow(const wchar_t *text, DWORD length) {
    std::string s;
    for (DWORD i = 0; i < length; ++i) {
        s += static_cast<char>(text[i]);
    }
    return s;
}

inline std::string withoutEmptyParts(std::string extra) {
    const size_t hash = extra.find('#');
    if (hash != std::string::npos && hash + 1 == extra.size()) {
        extra.erase(hash);
    }
    if (!extra.empty() && extra[0] == '?' && (extra.size() == 1 || extra[1] == '#')) {
        extra.erase(0, 1);
    }
    return extra;
}

}  // namespace url_detail

// libcurl's split of `url` (as is: no dot segments removed); not ok unless http or https.
inline UrlParts curlUrlParts(const std::string &url) {
    UrlParts p;
    std::unique_ptr<CURLU, url_detail::CurlUrlFree> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
        return p;
    }
    bool present = false;
    p.scheme = url_detail::part(u.get(), CURLUPART_SCHEME, present);
    if (p.scheme != "http" && p.scheme != "https") {
        return p;
    }
    p.ok = true;
    p.user = url_detail::part(u.get(), CURLUPART_USER, present);
    p.password = url_detail::part(u.get(), CURLUPART_PASSWORD, present);
    p.host = url_detail::part(u.get(), CURLUPART_HOST, present);
    p.port = static_cast<unsigned>(
        std::atoi(url_detail::part(u.get(), CURLUPART_PORT, present, CURLU_DEFAULT_PORT).c_str()));
    p.path = url_detail::part(u.get(), CURLUPART_PATH, present);
    const std::string query = url_detail::part(u.get(), CURLUPART_QUERY, present);
    if (present) {
        p.extra += "?" + query;
    }
    const std::string fragment = url_detail::part(u.get(), CURLUPART_FRAGMENT, present);
    if (present) {
        p.extra += "#" + fragment;
    }
    p.extra = url_detail::withoutEmptyParts(p.extra);
    return p;
}

// The stand-in's split of an ASCII `url`, in the form above (the host in libcurl's normal form
// where libcurl takes it alone).
inline UrlParts crackedUrlParts(const std::string &url) {
    const std::wstring wide(url.begin(), url.end());
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUserNameLength = uc.dwPasswordLength =
        uc.dwUrlPathLength = uc.dwExtraInfoLength = static_cast<DWORD>(-1);
    UrlParts p;
    if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &uc)) {
        return p;
    }
    p.ok = true;
    p.scheme = uc.nScheme == INTERNET_SCHEME_HTTPS ? "https" : "http";
    p.user = url_detail::narrow(uc.lpszUserName, uc.dwUserNameLength);
    p.password = url_detail::narrow(uc.lpszPassword, uc.dwPasswordLength);
    p.host = url_detail::narrow(uc.lpszHostName, uc.dwHostNameLength);
    p.port = uc.nPort;
    p.path = url_detail::narrow(uc.lpszUrlPath, uc.dwUrlPathLength);
    if (p.path.empty()) {
        p.path = "/";
    }
    p.extra =
        url_detail::withoutEmptyParts(url_detail::narrow(uc.lpszExtraInfo, uc.dwExtraInfoLength));
    const UrlParts alone = curlUrlParts("http://" + p.host + "/");
    if (alone.ok) {
        p.host = alone.host;
    }
    return p;
}

}  // namespace tavrel::test
