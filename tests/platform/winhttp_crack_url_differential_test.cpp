// WinHttpCrackUrl against libcurl's own URL parser (curl_url) on random http and https URLs:
// where both define a component (scheme, user, password, host, port, path, and the query and
// fragment that make up the extra information), the two must split a URL alike. URLs are built
// from valid parts, some of them then mutated by one inserted character; a URL that only one
// side accepts is compared no further, except that a well-formed URL must be accepted by both.
// Known and kept: libcurl also takes "http:/host" and "http:///host"; the stand-in takes more
// characters in a host name and leaves their checking to the connection.
//
// Seeded, bounded in count and time; prints its seed. Reproduce one case:
//   TAVREL_CRACK_SEED=<seed> TAVREL_CRACK_CASE=<n>; TAVREL_CRACK_CASES=<count> changes how many.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include <curl/curl.h>

#include "random/seeded_cases.h"
#include "tavrel/platform.h"

namespace tavrel::test {
namespace {

// The parts of a URL as both parsers define them; `has*` tells an absent part from an empty one.
struct Parts {
    bool ok = false;
    std::string scheme;  // lower case
    std::string user, password;
    std::string host;
    unsigned port = 0;
    std::string path;   // "/" for an empty path, as libcurl gives it
    std::string extra;  // "?query#fragment", either part absent
};

bool operator==(const Parts &a, const Parts &b) {
    return a.ok == b.ok && a.scheme == b.scheme && a.user == b.user && a.password == b.password &&
           a.host == b.host && a.port == b.port && a.path == b.path && a.extra == b.extra;
}

std::string printable(const std::string &s);

std::string describe(const Parts &p) {
    if (!p.ok) {
        return "refused";
    }
    return printable("scheme=" + p.scheme + " user=" + p.user + " password=" + p.password +
                     " host=" + p.host + " port=" + std::to_string(p.port) + " path=" + p.path +
                     " extra=" + p.extra);
}

class UrlBuilder {
  public:
    explicit UrlBuilder(uint64_t seed) : random_(seed) {}

    // A well-formed URL; `wellFormed` is cleared when a character was inserted afterwards.
    std::string make(bool &wellFormed) {
        std::string url = pick({"http", "https", "HTTP", "Https", "hTTp"}) + "://";
        if (chance(25)) {
            url += text(kUserChars, 1, 8);
            if (chance(60)) {
                url += ":" + text(kUserChars + std::string(":"), 0, 8);
            }
            url += "@";
        }
        url += host();
        if (chance(40)) {
            url += ":" + std::to_string(1 + number(65535));
        }
        if (chance(80)) {
            const int segments = 1 + static_cast<int>(number(4));
            for (int i = 0; i < segments; ++i) {
                url += "/" + segment();
            }
        }
        if (chance(30)) {
            url += "?" + text(kPathChars + std::string("/?"), 1, 12);
        }
        if (chance(20)) {
            url += "#" + text(kPathChars + std::string("/?"), 1, 8);
        }
        wellFormed = true;
        if (chance(35)) {
            const std::string noise = ":/?#@[]%\\ \t\"<>^`{|}~!$&'()*+,;=.-_09azAZ\x01\x7f";
            url.insert(number(url.size() + 1), 1, noise[number(noise.size())]);
            wellFormed = false;
        }
        return url;
    }

  private:
    static inline const std::string kUnreserved =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
    static inline const std::string kSubDelims = "!$&'()*+,;=";
    static inline const std::string kUserChars = kUnreserved + kSubDelims;
    static inline const std::string kPathChars = kUnreserved + kSubDelims + ":@";

    uint64_t number(uint64_t bound) { return bound == 0 ? 0 : random_() % bound; }
    bool chance(int percent) { return number(100) < static_cast<uint64_t>(percent); }
    std::string pick(std::initializer_list<const char *> choices) {
        return *(choices.begin() + number(choices.size()));
    }
    std::string text(const std::string &alphabet, size_t shortest, size_t longest) {
        std::string s;
        const size_t length = shortest + number(longest - shortest + 1);
        for (size_t i = 0; i < length; ++i) {
            if (chance(5)) {
                static const char hex[] = "0123456789ABCDEFabcdef";
                s += '%';
                s += hex[number(22)];
                s += hex[number(22)];
            } else {
                s += alphabet[number(alphabet.size())];
            }
        }
        return s;
    }
    std::string segment() {
        std::string s = text(kPathChars, 0, 10);
        return s == "." || s == ".." ? s + "x" : s;  // no dot segments: libcurl would remove them
    }
    std::string host() {
        switch (number(4)) {
            case 0: {
                std::string ip;
                for (int i = 0; i < 4; ++i) {
                    ip += (i ? "." : "") + std::to_string(number(256));
                }
                return ip;
            }
            case 1:
                return pick({"[::1]", "[2001:db8::7]", "[fe80::1:2]", "[::ffff:a00:1]",
                             "[2001:db8:1:2:3:4:5:6]"});
            default: {
                static const std::string label =
                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
                std::string name;
                const int labels = 1 + static_cast<int>(number(3));
                for (int i = 0; i < labels; ++i) {
                    std::string part;
                    const size_t length = 1 + number(10);
                    for (size_t k = 0; k < length; ++k) {
                        part += k > 0 && k + 1 < length && chance(10) ? '-'
                                                                      : label[number(label.size())];
                    }
                    name += (i ? "." : "") + part;
                }
                return name;
            }
        }
    }

    std::mt19937_64 random_;
};

// A component that WinHttpCrackUrl pointed at (the URL is ASCII).
std::string narrowComponent(const wchar_t *text, DWORD length) {
    std::string s;
    for (DWORD i = 0; i < length; ++i) {
        s += static_cast<char>(text[i]);
    }
    return s;
}

Parts crackWithStandIn(const std::string &url) {
    const std::wstring wide(url.begin(), url.end());
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUserNameLength = uc.dwPasswordLength =
        uc.dwUrlPathLength = uc.dwExtraInfoLength = static_cast<DWORD>(-1);
    Parts p;
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &uc)) {
        return p;
    }
    p.ok = true;
    p.scheme = uc.nScheme == INTERNET_SCHEME_HTTPS ? "https" : "http";
    p.user = narrowComponent(uc.lpszUserName, uc.dwUserNameLength);
    p.password = narrowComponent(uc.lpszPassword, uc.dwPasswordLength);
    p.host = narrowComponent(uc.lpszHostName, uc.dwHostNameLength);
    p.port = uc.nPort;
    p.path = narrowComponent(uc.lpszUrlPath, uc.dwUrlPathLength);
    if (p.path.empty()) {
        p.path = "/";
    }
    p.extra = narrowComponent(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    return p;
}

struct CurlUrlFree {
    void operator()(CURLU *u) const { curl_url_cleanup(u); }
};

// One part of a parsed URL; `present` is false when libcurl has none.
std::string curlPart(CURLU *u, CURLUPart part, bool &present, unsigned flags = 0) {
    char *value = nullptr;
    present = curl_url_get(u, part, &value, flags) == CURLUE_OK;
    std::string s = present && value != nullptr ? value : "";
    curl_free(value);
    return s;
}

Parts crackWithCurl(const std::string &url);

// libcurl gives the host in its normal form (IPv4 numbers as four decimals, IPv6 compressed);
// the stand-in gives it as written. The stand-in's host is compared in libcurl's normal form.
std::string normalHost(const std::string &host) {
    const Parts alone = crackWithCurl("http://" + host + "/");
    return alone.ok ? alone.host : host;
}

// libcurl keeps an empty query or fragment in some places and drops it in others; on both sides
// a "?" or "#" with nothing after it counts as absent.
std::string withoutEmptyParts(std::string extra) {
    const size_t hash = extra.find('#');
    if (hash != std::string::npos && hash + 1 == extra.size()) {
        extra.erase(hash);
    }
    if (extra.size() >= 1 && extra[0] == '?' && (extra.size() == 1 || extra[1] == '#')) {
        extra.erase(0, 1);
    }
    return extra;
}

Parts crackWithCurl(const std::string &url) {
    Parts p;
    std::unique_ptr<CURLU, CurlUrlFree> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
        return p;
    }
    bool present = false;
    p.scheme = curlPart(u.get(), CURLUPART_SCHEME, present);
    if (p.scheme != "http" && p.scheme != "https") {
        return p;
    }
    p.ok = true;
    p.user = curlPart(u.get(), CURLUPART_USER, present);
    p.password = curlPart(u.get(), CURLUPART_PASSWORD, present);
    p.host = curlPart(u.get(), CURLUPART_HOST, present);
    p.port = static_cast<unsigned>(
        std::atoi(curlPart(u.get(), CURLUPART_PORT, present, CURLU_DEFAULT_PORT).c_str()));
    p.path = curlPart(u.get(), CURLUPART_PATH, present);
    const std::string query = curlPart(u.get(), CURLUPART_QUERY, present);
    if (present) {
        p.extra += "?" + query;
    }
    const std::string fragment = curlPart(u.get(), CURLUPART_FRAGMENT, present);
    if (present) {
        p.extra += "#" + fragment;
    }
    return p;
}

std::string printable(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

TEST(CrackUrlDifferential, AgreesWithLibcurlWhereBothDefineTheParts) {
    const uint64_t runSeed = environmentNumber("TAVREL_CRACK_SEED", 20251222);
    const uint64_t cases = environmentNumber("TAVREL_CRACK_CASES", 20000);
    const char *single = std::getenv("TAVREL_CRACK_CASE");
    const auto bound = std::chrono::seconds(5);
    const auto start = std::chrono::steady_clock::now();

    uint64_t first = 0, last = cases;
    if (single != nullptr && *single != '\0') {
        first = std::strtoull(single, nullptr, 0);
        last = first + 1;
    }
    size_t compared = 0, onlyStandIn = 0, onlyCurl = 0, findings = 0;
    uint64_t index = first;
    for (; index < last && std::chrono::steady_clock::now() - start < bound; ++index) {
        bool wellFormed = false;
        const std::string url = UrlBuilder(caseSeed(runSeed, index)).make(wellFormed);
        Parts ours = crackWithStandIn(url);
        Parts theirs = crackWithCurl(url);
        std::string finding;
        if (ours.ok && theirs.ok) {
            ++compared;
            ours.host = normalHost(ours.host);
            ours.extra = withoutEmptyParts(ours.extra);
            theirs.extra = withoutEmptyParts(theirs.extra);
            if (!(ours == theirs)) {
                finding = "stand-in " + describe(ours) + "\n    libcurl  " + describe(theirs);
            }
        } else if (ours.ok != theirs.ok) {
            (ours.ok ? onlyStandIn : onlyCurl)++;
            if (wellFormed) {
                finding = std::string("well-formed, refused by ") +
                          (ours.ok ? "libcurl" : "the stand-in");
            }
        }
        if (!finding.empty() && ++findings <= 20) {
            ADD_FAILURE() << "TAVREL_CRACK_SEED=" << runSeed << " TAVREL_CRACK_CASE=" << index
                          << " url=" << printable(url) << "\n    " << finding;
        }
    }
    std::printf(
        "crack-url differential: seed %llu, %llu cases, %zu compared, %zu only the stand-in "
        "accepted, %zu only libcurl accepted, %zu findings, %.2f s\n",
        static_cast<unsigned long long>(runSeed), static_cast<unsigned long long>(index - first),
        compared, onlyStandIn, onlyCurl, findings,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(findings, 0u);
}

}  // namespace
}  // namespace tavrel::test
