// Many requests at once, started from several threads, each with its own client: every body
// arrives whole and unmixed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "process/scoped_environment.h"
#include "server/scripted_server.h"
#include "standin/exchange_driver.h"

namespace tavrel::test {
namespace {

// Starts 32 requests from four threads against one server and compares each body with its expected
// bytes. Length and first letter both depend on the index: request 1 expects 10000 bytes from 'b',
// request 31 expects 280000 from 'f'. Requests 0 and 26 start with the same letter but differ in
// length, so swapped or mixed bodies are detected.
std::string bodyFor(int index) {
    std::string body(1000 + static_cast<size_t>(index) * 9000, '\0');
    for (size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>('a' + (i + static_cast<size_t>(index)) % 26);
    }
    return body;
}

TEST(Concurrency, ThirtyTwoRequestsFromFourThreads) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 8;
    ScriptedServer server;
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        const std::string path = "/r" + std::to_string(i);
        // Rotates three ways of marking the end of a body: chunks, closing the connection, and a
        // length.
        if (i % 3 == 0) {
            const std::string body = bodyFor(i);
            server.route(path, Reply::chunked(200, {body.substr(0, body.size() / 2),
                                                    body.substr(body.size() / 2)}));
        } else if (i % 3 == 1) {
            server.route(path, Reply::closeDelimited(200, bodyFor(i)));
        } else {
            server.route(path, Reply::withLength(200, bodyFor(i)));
        }
    }

    // Sized up front so that each thread fills only its own slots, without a lock or reallocation:
    // thread 2 with k = 3 takes slot 19. Declared after the server, so the drivers are destroyed
    // first.
    std::vector<std::unique_ptr<ExchangeDriver>> drivers(kThreads * kPerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kPerThread; ++k) {
                const int i = t * kPerThread + k;
                drivers[i] = std::make_unique<ExchangeDriver>();
                drivers[i]->startUrl(server.url("/r" + std::to_string(i)));
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (size_t i = 0; i < drivers.size(); ++i) {
        ASSERT_TRUE(drivers[i]->wait(std::chrono::seconds(30))) << "request " << i;
        EXPECT_EQ(drivers[i]->failure().second, 0u) << "request " << i;
        // Compared inside EXPECT_TRUE, so a mismatch does not print bodies of up to 280000 bytes.
        EXPECT_TRUE(drivers[i]->body() == bodyFor(static_cast<int>(i))) << "request " << i;
    }
}

}  // namespace
}  // namespace tavrel::test
