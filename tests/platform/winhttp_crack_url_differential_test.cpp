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

#include "random/seeded_cases.h"
#include "tavrel/platform.h"
#include "url/url_parts.h"

namespace tavrel::test {
namespace {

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
        const UrlParts ours = crackedUrlParts(url);
        const UrlParts theirs = curlUrlParts(url);
        std::string finding;
        if (ours.ok && theirs.ok) {
            ++compared;
            if (!(ours == theirs)) {
                finding = "stand-in " + printable(ours.describe()) + "\n    libcurl  " +
                          printable(theirs.describe());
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
