// Slow name resolution (see slow_name_resolution.cpp). The connect time-out limits connecting,
// not resolution: its clock starts once the name has been resolved, so a slow resolver does not
// use it up, and it still ends a connection attempt that is never answered. A request closed
// while its name is resolved holds up no other.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "network/loopback_ports.h"
#include "process/scoped_environment.h"
#include "server/scripted_server.h"
#include "standin/exchange_driver.h"
#include "standin/table_test.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

struct SlowNameCase {
    const char *name;
    int resolveMs;  // the test resolver's delay (see slow_name_resolution.cpp)
    DWORD connectTimeoutMs;
    bool answered;  // a server behind the name; else a listener that never answers
    DWORD error;    // 0: the body arrives
    std::chrono::milliseconds atLeast;
};

std::vector<SlowNameCase> slowNameCases() {
    return {
        {"ResolutionLongerThanTheTimeOut", 1500, 800, true, 0, 1500ms},
        {"TimeOutCountedAfterResolution", 1000, 500, false, ERROR_WINHTTP_TIMEOUT, 1500ms},
    };
}

class SlowName : public ::testing::TestWithParam<SlowNameCase> {};

TEST_P(SlowName, LeavesTheConnectTimeOutToConnecting) {
    const SlowNameCase &c = GetParam();
    ScopedEnvironment environment;
    environment.withoutProxies();
    ScriptedServer server;
    server.setFallback(Reply::withLength(200, "resolved"));
    std::optional<SaturatedListener> silent;
    INTERNET_PORT port = server.port();
    if (!c.answered) {
        silent.emplace();
        port = silent->port();
    }
    ASSERT_NE(port, 0);
    // A name of its own per case: libcurl caches what it resolved.
    const std::wstring host = L"resolve-in-" + std::to_wstring(c.resolveMs) + L"ms.tavrel.test";

    ExchangeOptions options;
    options.connectTimeoutMs = c.connectTimeoutMs;
    ExchangeDriver driver;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(driver.start(host, port, L"/", options)) << driver.startError();
    ASSERT_TRUE(driver.wait(10s));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (c.error == 0) {
        EXPECT_EQ(driver.failure(), std::make_pair(DWORD_PTR{0}, DWORD{0}));
        EXPECT_EQ(driver.body(), "resolved");
    } else {
        EXPECT_EQ(driver.failure(), std::make_pair(DWORD_PTR{API_SEND_REQUEST}, c.error));
    }
    EXPECT_GE(elapsed.count(), c.atLeast.count()) << "milliseconds";
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowName, ::testing::ValuesIn(slowNameCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// libcurl resolves on a thread of its own; closing a request while its name is being resolved
// must not make the engine wait for that thread, which would hold up every other request.
TEST(SlowNameClosed, DoesNotHoldUpOtherRequests) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    ScriptedServer server;
    server.setFallback(Reply::withLength(200, "meanwhile"));
    const auto resolutionEnds = std::chrono::steady_clock::now() + 2000ms;
    {
        ExchangeDriver slow;
        ASSERT_TRUE(slow.start(L"resolve-in-2000ms.tavrel.test", server.port(), L"/"));
        std::this_thread::sleep_for(200ms);
        slow.closeAll();
    }
    const auto start = std::chrono::steady_clock::now();
    ExchangeDriver other;
    ASSERT_TRUE(other.start(L"127.0.0.1", server.port(), L"/"));
    ASSERT_TRUE(other.wait(10s));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_EQ(other.body(), "meanwhile");
    EXPECT_LT(elapsed.count(), 1000) << "milliseconds";
    std::this_thread::sleep_until(resolutionEnds);  // the resolver's thread ends before we do
}

}  // namespace
}  // namespace tavrel::test
