// The client's wide view after real exchanges through the stand-in, against the reference
// conversion (a count call, one conversion into storage of that count, cut at the first zero
// character), in every character set that `iconv -l` lists, aliases included: seeded random
// bodies of raw bytes, with zero bytes, of text encoded in the set and of escape, shift and
// base64 tokens, at a small size and above 128 KiB (wide_view_probe.cpp).
//
// The ANSI code page is read from the locale on every conversion, so each set runs in a process
// of its own that sets its locale before it starts any thread. The sets are split into shards,
// one test each, for ctest to run side by side. Sanitizer builds run a seeded sample of the
// sets, with the stateful and expanding ones always in it; under ThreadSanitizer, whose cost
// for the stateful sets' conversions is a hundredfold, only the small bodies.
//
// Reproduce: TAVREL_WIDE_VIEW_SEED=<seed> (default fixed); TAVREL_WIDE_VIEW_CHARSETS=A,B runs
// only those sets; each mismatch names the probe command that reruns its one case.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/process_runner.h"
#include "random/seeded_cases.h"
#include "text/iconv_charsets.h"

namespace tavrel::test {
namespace {

constexpr int kShards = 12;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSample = true;
#else
constexpr bool kSample = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kSmallOnly = true;
#else
constexpr bool kSmallOnly = false;
#endif
// In a sample, one set in this many, chosen by the seed.
constexpr uint64_t kSampleOneIn = 40;

// Sets with state across lines, escapes or shifts, several characters from one byte, or a
// zero character from a byte other than zero: always in a sample.
const char *const kAlwaysSampled[] = {
    "UTF-7",         "UTF-7-IMAP",  "ISO-2022-JP", "ISO-2022-JP-2",
    "ISO-2022-JP-3", "ISO-2022-KR", "ISO-2022-CN", "ISO-2022-CN-EXT",
    "IBM930",        "IBM933",      "TSCII",       "UTF-16",
    "UTF-16LE",      "UTF-32",      "SJIS",        "UTF-8",
    "CP1258",        "TCVN",        "BIG5-HKSCS",  "GB18030",
    "ISIRI-3342",
};

std::vector<std::string> splitAtCommas(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) {
            parts.push_back(text.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return parts;
}

bool sampled(const std::string &name, uint64_t runSeed) {
    for (const char *always : kAlwaysSampled) {
        if (name == always) {
            return true;
        }
    }
    return caseSeed(runSeed, nameNumber(name)) % kSampleOneIn == 0;
}

class WideViewDifferentialTest : public ::testing::TestWithParam<int> {};

TEST_P(WideViewDifferentialTest, MatchesOneConversionInEveryCharset) {
    const int shard = GetParam();
    const uint64_t runSeed = environmentNumber("TAVREL_WIDE_VIEW_SEED", 20250116);
    const char *chosen = std::getenv("TAVREL_WIDE_VIEW_CHARSETS");
    const std::vector<std::string> names =
        chosen != nullptr && *chosen != '\0' ? splitAtCommas(chosen) : iconvCharsetNames();
    ASSERT_FALSE(names.empty()) << "iconv -l listed no character set";

    const auto start = std::chrono::steady_clock::now();
    size_t run = 0;
    for (size_t index = static_cast<size_t>(shard); index < names.size(); index += kShards) {
        const std::string &name = names[index];
        if (kSample && chosen == nullptr && !sampled(name, runSeed)) {
            continue;
        }
        ++run;
        std::vector<std::string> command = {TAVREL_WIDE_VIEW_PROBE};
        if (kSmallOnly) {
            command.push_back("--small-only");
        }
        command.insert(command.end(), {std::to_string(runSeed), name});
        const ProcessResult result =
            runProcess(command, environmentWith({}, {}), std::chrono::seconds(60));
        EXPECT_TRUE(result.exitedWith(0)) << name << ": " << result.describe() << "\n"
                                          << result.out << result.err;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "wide view against one conversion: seed %llu, shard %d of %d, %zu of %zu sets, "
        "%.1f s\n",
        static_cast<unsigned long long>(runSeed), shard + 1, kShards, run, names.size(), seconds);
}

INSTANTIATE_TEST_SUITE_P(Shards, WideViewDifferentialTest, ::testing::Range(0, kShards));

}  // namespace
}  // namespace tavrel::test
