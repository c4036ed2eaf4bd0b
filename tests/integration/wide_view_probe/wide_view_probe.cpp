// A program for the wide-view differential test, one character set per process:
//
//     wide_view_probe [--small-only] RUN_SEED CHARSET [CASE]
//
// It makes CHARSET the ANSI code page (LC_ALL=C.CHARSET) before any thread of the process
// starts, because the stand-in reads the locale on every conversion; then, for each case (or
// only CASE), it serves a seeded random body from the scripted loopback server, fetches it
// with the client through the stand-in, and compares the client's wide view with the
// reference conversion of the same bytes. Every case's body comes from the run's seed, the
// set's name and the case's number alone, so the same arguments give the same case anywhere.
// --small-only leaves out the cases above 128 KiB.
//
// Standard output: a line "MISMATCH ..." for each case that differs, then "DONE ...". The
// client's console copy of each body goes to /dev/null. Exit status 0 when every case matched,
// 1 when one differed, 2 on a usage error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inprocess/exchange_runner.h"
#include "random/charset_bodies.h"
#include "random/seeded_cases.h"
#include "server/scripted_server.h"
#include "tavrel/platform.h"
#include "text/wide_reference.h"

namespace {

using tavrel::test::BodyShape;

constexpr BodyShape kShapes[] = {BodyShape::RawBytes, BodyShape::ZeroBytes, BodyShape::EncodedText,
                                 BodyShape::TokenSoup};
constexpr uint64_t kShapeCount = sizeof kShapes / sizeof *kShapes;
// Each shape at a small size, then above 128 KiB, then once more as a token soup at each size.
constexpr uint64_t kCases = 2 * kShapeCount + 2;

struct Case {
    BodyShape shape;
    bool large;
    size_t size;
};

Case caseFor(uint64_t number, uint64_t seed) {
    const bool large = number < 2 * kShapeCount ? number >= kShapeCount : number % 2 == 1;
    const BodyShape shape =
        number < 2 * kShapeCount ? kShapes[number % kShapeCount] : BodyShape::TokenSoup;
    const size_t size = large ? 128 * 1024 + 1 + seed % (64 * 1024) : 1 + seed % 4096;
    return Case{shape, large, size};
}

// FNV-1a: the set's name as a number, so a case's seed does not depend on where the name
// stands in iconv's list.
std::string codePoint(const std::wstring &text, size_t at) {
    if (at >= text.size()) {
        return "(end)";
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "U+%04X",
                  static_cast<unsigned>(static_cast<uint32_t>(text[at])));
    return digits;
}

// What differs between the client's view and the reference, or an empty string.
std::string difference(const tavrel::test::ExchangeOutcome &outcome, const std::string &body,
                       const std::wstring &expected) {
    if (!outcome.completed) {
        return "no completion within the bound";
    }
    if (outcome.kind != 0) {
        return "the exchange failed: " + outcome.narrowMessage();
    }
    if (outcome.body != body) {
        return "the body arrived changed";
    }
    if (outcome.response == expected) {
        return std::string();
    }
    size_t at = 0;
    while (at < expected.size() && at < outcome.response.size() &&
           expected[at] == outcome.response[at]) {
        ++at;
    }
    return "the wide view has " + std::to_string(outcome.response.size()) +
           " characters, the reference " + std::to_string(expected.size()) +
           "; first difference at " + std::to_string(at) + ": " + codePoint(outcome.response, at) +
           " for " + codePoint(expected, at);
}

}  // namespace

int main(int argc, char **argv) {
    const bool smallOnly = argc > 1 && std::string(argv[1]) == "--small-only";
    char **args = argv + (smallOnly ? 2 : 1);
    const int count = argc - (smallOnly ? 2 : 1);
    if (count < 2 || count > 3) {
        std::fprintf(stderr, "usage: wide_view_probe [--small-only] RUN_SEED CHARSET [CASE]\n");
        return 2;
    }
    const uint64_t runSeed = std::strtoull(args[0], nullptr, 0);
    const std::string charset = args[1];
    const bool single = count == 3;
    const uint64_t only = single ? std::strtoull(args[2], nullptr, 0) : 0;

    // The process is single-threaded here: nothing reads the environment concurrently.
    ::setenv("LC_ALL", ("C." + charset).c_str(), 1);
    for (const char *name : {"LC_CTYPE", "LANG", "http_proxy", "HTTP_PROXY", "https_proxy",
                             "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);
    }
    // The report keeps standard output's file; the client's console writes go to /dev/null.
    const int reportFd = ::dup(1);
    const int nullFd = ::open("/dev/null", O_WRONLY);
    if (reportFd < 0 || nullFd < 0 || ::dup2(nullFd, 1) < 0) {
        std::perror("wide_view_probe: standard output");
        return 2;
    }
    ::close(nullFd);
    std::FILE *report = ::fdopen(reportFd, "w");
    if (report == nullptr) {
        std::perror("wide_view_probe: report");
        return 2;
    }

    const uint64_t setSeed = tavrel::test::caseSeed(runSeed, tavrel::test::nameNumber(charset));
    tavrel::test::ScriptedServer server;
    int mismatches = 0;
    uint64_t cases = 0;
    for (uint64_t number = single ? only : 0; number < (single ? only + 1 : kCases); ++number) {
        const uint64_t seed = tavrel::test::caseSeed(setSeed, number);
        const Case shaped = caseFor(number, seed);
        if (smallOnly && shaped.large) {
            continue;
        }
        const std::string body =
            tavrel::test::charsetBody(shaped.shape, charset, shaped.size, seed);
        const std::wstring expected = tavrel::test::convertedUpToFirstZero(body);
        const std::string path = "/case-" + std::to_string(number);
        server.route(path, tavrel::test::Reply::withLength(200, body));
        const tavrel::test::ExchangeOutcome outcome = tavrel::test::runExchange(server.url(path));
        ++cases;
        const std::string what = difference(outcome, body, expected);
        if (!what.empty()) {
            ++mismatches;
            std::fprintf(report,
                         "MISMATCH %s case %llu (%s, %zu bytes): %s; rerun: %s %llu %s %llu\n",
                         charset.c_str(), static_cast<unsigned long long>(number),
                         tavrel::test::shapeName(shaped.shape), body.size(), what.c_str(), argv[0],
                         static_cast<unsigned long long>(runSeed), charset.c_str(),
                         static_cast<unsigned long long>(number));
        }
    }
    std::fprintf(report, "DONE %s: %llu cases, %d mismatches\n", charset.c_str(),
                 static_cast<unsigned long long>(cases), mismatches);
    std::fclose(report);
    return mismatches == 0 ? 0 : 1;
}
