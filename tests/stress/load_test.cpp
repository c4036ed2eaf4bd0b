// Load: 256 clients at once from 8 threads against one local server, bodies from 0 bytes to
// 4 MiB, for several rounds. Every body must arrive exact, every callback fire once, and the
// heap in use after a round must come back to where it was after the first round (a leak per
// request would show as growth from round to round; the first round pays for one-time caches).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "inprocess/observed_client.h"
#include "process/scoped_environment.h"
#include "process/stdout_capture.h"
#include "server/scripted_server.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

constexpr int kThreads = 8;
constexpr int kClientsPerThread = 32;
constexpr int kRounds = 3;
const size_t kSizes[] = {0, 1, 100, 4096, 65535, 65536, 65537, 200000, 1 << 20, 4 << 20};

std::string bodyOfSize(size_t size) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = alphabet[(i * 7 + size) % 36];
    return body;
}

// A figure from /proc/self/status, in KiB ("VmRSS", "VmHWM"); 0 when absent.
size_t statusKiB(const std::string &field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            return std::stoul(line.substr(field.size() + 1));
        }
    }
    return 0;
}

size_t heapInUse() {
    return mallinfo2().uordblks;
}

struct RoundFigures {
    double seconds = 0;
    size_t requests = 0;
    size_t bytes = 0;
    size_t heapAfter = 0;
    size_t rssAfterKiB = 0;
};

// One thread's share of a round: start all its clients, then collect and check each.
void runShare(const std::string &baseUrl, int thread, std::atomic<size_t> &bytes,
              std::mutex &findingsMutex, std::vector<std::string> &findings) {
    struct Slot {
        std::unique_ptr<CompletionSignal> signal = std::make_unique<CompletionSignal>();
        std::unique_ptr<ObservedClient> client;
        size_t size = 0;
    };
    std::vector<Slot> slots(kClientsPerThread);
    auto find = [&](std::string text) {
        std::lock_guard<std::mutex> lock(findingsMutex);
        findings.push_back(std::move(text));
    };
    for (int i = 0; i < kClientsPerThread; ++i) {
        Slot &slot = slots[i];
        slot.size = kSizes[(thread * kClientsPerThread + i) % (sizeof kSizes / sizeof kSizes[0])];
        slot.client = std::make_unique<ObservedClient>(*slot.signal);
        slot.client->start(baseUrl + "/size/" + std::to_string(slot.size), 30000);
    }
    for (Slot &slot : slots) {
        if (!slot.signal->wait(120s)) {
            find("client for " + std::to_string(slot.size) + " bytes: no completion in 120 s");
            slot.client.release();  // still running: must not be destroyed
            slot.signal.release();
            continue;
        }
        const int kind = slot.client->errorInfo.GetKind();
        const std::string message = narrow(slot.client->errorInfo.GetErrorMessage());
        std::string body;
        slot.client->GetResponseBody(body);
        slot.client.reset();
        const int completions = slot.signal->count();
        if (completions != 1) {
            find(std::to_string(completions) + " completions for " + std::to_string(slot.size) +
                 " bytes");
        }
        if (kind != 0) {
            find("failure for " + std::to_string(slot.size) + " bytes: " + message);
        } else if (body != bodyOfSize(slot.size)) {
            find("wrong body for " + std::to_string(slot.size) + " bytes: got " +
                 std::to_string(body.size()));
        }
        bytes += body.size();
    }
}

TEST(Load, ManyClientsAllBodiesExactAndMemoryReturns) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    ScriptedServer server;
    for (size_t size : kSizes) {
        server.route("/size/" + std::to_string(size), Reply::withLength(200, bodyOfSize(size)));
    }

    std::vector<RoundFigures> rounds;
    std::vector<std::string> findings;
    std::mutex findingsMutex;
    {
        StdoutSilencer silence;
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<size_t> bytes{0};
            auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back(runShare, server.url(""), t, std::ref(bytes),
                                     std::ref(findingsMutex), std::ref(findings));
            }
            for (std::thread &thread : threads)
                thread.join();
            RoundFigures figures;
            figures.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            figures.requests = kThreads * kClientsPerThread;
            figures.bytes = bytes;
            figures.heapAfter = heapInUse();
            figures.rssAfterKiB = statusKiB("VmRSS");
            rounds.push_back(figures);
            if (!findings.empty())
                break;
        }
    }

    for (size_t i = 0; i < rounds.size(); ++i) {
        const RoundFigures &r = rounds[i];
        std::printf(
            "load round %zu: %zu requests, %.1f MiB of bodies, %.2f s (%.0f MiB/s), "
            "heap in use after %.1f MiB, RSS after %.1f MiB\n",
            i + 1, r.requests, r.bytes / 1048576.0, r.seconds, r.bytes / 1048576.0 / r.seconds,
            r.heapAfter / 1048576.0, r.rssAfterKiB / 1024.0);
    }
    std::printf("load peak RSS %.1f MiB\n", statusKiB("VmHWM") / 1024.0);
    for (size_t i = 0; i < findings.size() && i < 20; ++i)
        ADD_FAILURE() << findings[i];
    ASSERT_TRUE(findings.empty()) << findings.size() << " findings";
    ASSERT_EQ(rounds.size(), static_cast<size_t>(kRounds));

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::printf("heap comparison skipped: the sanitizer's allocator is not glibc's\n");
#else
    // The server's record of request heads grows by a few hundred bytes per request; anything
    // beyond a few MiB per round would be the client or the stand-in holding on to memory.
    const size_t margin = 4u << 20;
    EXPECT_LE(rounds[2].heapAfter, rounds[0].heapAfter + margin)
        << "heap after round 1: " << rounds[0].heapAfter
        << ", after round 3: " << rounds[2].heapAfter;
#endif
}

}  // namespace
}  // namespace tavrel::test
