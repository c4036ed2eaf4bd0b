// Thousands of random, mostly broken HTTP responses against the stand-in and the client in one
// process, many requests in flight at once. For every case: no crash, no hang, exactly one
// completion, and a result consistent with what the peer sent (see mutated_response.h).
//
// Reproduce: TAVREL_FUZZ_SEED=<seed> (default fixed) and TAVREL_FUZZ_CASE=<n> to run one case;
// TAVREL_FUZZ_CASES=<count> changes how many cases run; TAVREL_FUZZ_REPORT=<file> writes every
// finding there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/mutated_response.h"
#include "inprocess/exchange_runner.h"
#include "process/scoped_environment.h"
#include "process/stdout_capture.h"
#include "random/seeded_cases.h"
#include "server/scripted_server.h"

namespace tavrel::test {
namespace {

struct Tally {
    std::mutex mutex;
    std::vector<std::string> findings;
    size_t successes = 0;
    size_t failures = 0;
    size_t hangs = 0;

    void find(std::string text) {
        std::lock_guard<std::mutex> lock(mutex);
        findings.push_back(std::move(text));
    }
};

// Runs one case to its end. Returns false when the client did not complete within the bound
// (it is then left running, see runExchange).
bool runCase(uint64_t runSeed, uint64_t index, Tally &tally) {
    const uint64_t seed = caseSeed(runSeed, index);
    MutatedResponse response = makeMutatedResponse(seed);
    auto tag = [&] {
        return "TAVREL_FUZZ_SEED=" + std::to_string(runSeed) +
               " TAVREL_FUZZ_CASE=" + std::to_string(index) + " (" + response.describe() + "): ";
    };

    auto server = std::make_unique<ScriptedServer>();
    server->route("/", response.reply);
    // Receive time-out 2 s; the longest scripted pause is 2 ms per piece.
    ExchangeOutcome outcome = runExchange(server->url("/"), 2000, std::chrono::seconds(10));
    if (!outcome.completed) {
        tally.find(tag() + "no completion within 10 s");
        server.release();  // the client still talks to it
        std::lock_guard<std::mutex> lock(tally.mutex);
        ++tally.hangs;
        return false;
    }
    if (outcome.completions != 1) {
        tally.find(tag() + std::to_string(outcome.completions) + " completions");
    }
    std::string verdict = response.judge(outcome.kind, outcome.narrowMessage(), outcome.body);
    if (!verdict.empty())
        tally.find(tag() + verdict);
    std::lock_guard<std::mutex> lock(tally.mutex);
    (outcome.kind == 0 ? tally.successes : tally.failures)++;
    return true;
}

TEST(RandomizedPeer, EveryResponseEndsOnceAndConsistently) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    const uint64_t runSeed = environmentNumber("TAVREL_FUZZ_SEED", 20240611);
    const uint64_t cases = environmentNumber("TAVREL_FUZZ_CASES", 2000);
    const char *single = std::getenv("TAVREL_FUZZ_CASE");
    const unsigned workers = 16;

    Tally tally;
    auto start = std::chrono::steady_clock::now();
    {
        StdoutSilencer silence;  // the client prints every body it completes
        if (single != nullptr && *single != '\0') {
            runCase(runSeed, std::strtoull(single, nullptr, 0), tally);
        } else {
            std::atomic<uint64_t> next{0};
            // Hung cases each leave a client behind: past a few dozen, stop early.
            std::atomic<size_t> hangs{0};
            std::vector<std::thread> threads;
            for (unsigned w = 0; w < workers; ++w) {
                threads.emplace_back([&] {
                    for (uint64_t i = next++; i < cases && hangs < 40; i = next++) {
                        if (!runCase(runSeed, i, tally)) {
                            ++hangs;
                        }
                    }
                });
            }
            for (std::thread &thread : threads)
                thread.join();
        }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "randomized peer: seed %llu, %zu cases, %zu succeeded, %zu failed, %zu hung, %.1f s\n",
        static_cast<unsigned long long>(runSeed), tally.successes + tally.failures + tally.hangs,
        tally.successes, tally.failures, tally.hangs, seconds);
    // Hangs are reported last: a single fault tends to produce many of them.
    std::stable_partition(tally.findings.begin(), tally.findings.end(), [](const std::string &f) {
        return f.find("no completion") == std::string::npos;
    });
    for (size_t i = 0; i < tally.findings.size() && i < 25; ++i) {
        ADD_FAILURE() << tally.findings[i];
    }
    if (const char *path = std::getenv("TAVREL_FUZZ_REPORT")) {
        std::ofstream report(path);
        for (const std::string &finding : tally.findings)
            report << finding << "\n";
    }
    EXPECT_EQ(tally.findings.size(), 0u) << "findings in total";
}

}  // namespace
}  // namespace tavrel::test
