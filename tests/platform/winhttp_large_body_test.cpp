// How the stand-in hands a body over. A long body read from inside the notifications: the
// stack stays flat (a call made inside a notification is answered after it returns, not nested
// in it), and the batches grow so that a reader that reallocates its whole body on every read
// copies O(body) in total: the plain batches (the larger of 64 KiB and the bytes handed over),
// or, for a body of known length, the rest of the body when it comes soon enough. A body whose
// bytes stop arriving, or trickle, still has what arrived reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "process/scoped_environment.h"
#include "server/scripted_server.h"
#include "standin/exchange_driver.h"
#include "standin/table_test.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

std::string patterned(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>((i * 7 + i / 4096) % 251);
    }
    return body;
}

size_t plainBatch(size_t handedOver) {
    return std::max<size_t>(64 * 1024, handedOver);
}

constexpr size_t kLargeBody = 64u << 20;

struct LargeBodyCase {
    const char *name;
    bool lengthKnown;
};

Reply largeReply(bool lengthKnown, const std::string &body) {
    if (lengthKnown) {
        return Reply::withLength(200, body);
    }
    std::vector<std::string> chunks;
    for (size_t at = 0; at < body.size(); at += 1u << 20) {
        chunks.push_back(body.substr(at, 1u << 20));
    }
    return Reply::chunked(200, std::move(chunks));
}

class LargeBody : public StandinTableTest<LargeBodyCase> {};

TEST_P(LargeBody, FlatStackLinearCopyingAndGrowingBatches) {
    const LargeBodyCase &c = GetParam();
    const std::string body = patterned(kLargeBody);
    ScriptedServer server;
    server.route("/big", largeReply(c.lengthKnown, body));

    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url("/big")));
    ASSERT_TRUE(driver.wait(std::chrono::seconds(60)));
    EXPECT_EQ(driver.failure().second, 0u);
    ASSERT_EQ(driver.body().size(), kLargeBody);
    EXPECT_TRUE(driver.body() == body) << "body corrupted";

    EXPECT_LT(driver.stackSpread(), 4u * 1024) << "the stack grows with the reads";
    EXPECT_LE(driver.reallocatingCopies(), 4u * kLargeBody);
    EXPECT_LT(driver.reads(), 100u);
    // Every report but the last is an exact plain batch (so each read fits where the previous
    // body and chunk were) or, with the length known, the rest of the body.
    size_t handedOver = 0;
    for (const auto &n : driver.notifications()) {
        if (n.status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE && n.count != 0) {
            const bool rest = handedOver + n.count == kLargeBody;
            if (c.lengthKnown) {
                EXPECT_TRUE(n.count == plainBatch(handedOver) || rest)
                    << n.count << " bytes reported after " << handedOver;
            } else if (!rest) {
                EXPECT_EQ(n.count, plainBatch(handedOver)) << "after " << handedOver;
            }
        }
        if (n.status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE) {
            handedOver += n.bytesRead;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Framings, LargeBody,
                         ::testing::Values(LargeBodyCase{"ContentLength", true},
                                           LargeBodyCase{"Chunked", false}),
                         [](const ::testing::TestParamInfo<LargeBodyCase> &info) {
                             return std::string(info.param.name);
                         });

// The server sends the head of a 4 MiB body and its first MiB, then withholds the rest far
// longer than this test waits: the bytes that arrived are reported, all of them (in plain
// batches: 64 + 64 + 128 + 256 + 512 KiB), while the rest is still withheld.
TEST(Batches, WhatArrivedIsReportedWhileTheRestIsWithheld) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    const size_t size = 4u << 20;
    const size_t sent = 1u << 20;
    const std::string body = patterned(size);
    ScriptedServer server;
    server.route(
        "/withheld",
        Reply()
            .send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n")
            .send(body.substr(0, sent))
            .pause(120s)
            .send(body.substr(sent)));

    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url("/withheld")));
    const bool reported =
        driver.waitUntil([&](const std::vector<RecordedNotification> &,
                             const std::string &got) { return got.size() >= sent; },
                         20s);
    ASSERT_TRUE(reported) << driver.body().size() << " of the " << sent
                          << " bytes sent were reported";
    EXPECT_TRUE(driver.body() == body.substr(0, sent)) << "reported bytes that had not arrived";
    EXPECT_EQ(driver.failure().second, 0u);
    for (const auto &n : driver.notifications()) {
        if (n.status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE) {
            EXPECT_NE(n.count, 0u) << "the body cannot have ended";
        }
    }
}

// A body of known length, larger than the first plain batch, sent at once: its rest is there
// soon after the first 64 KiB, so it is reported in one batch, the whole body.
TEST(Batches, ABodyOfKnownLengthSentAtOnceIsReportedInOneBatch) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    const std::string body = patterned(96 * 1024);
    ScriptedServer server;
    server.route("/at-once", Reply::withLength(200, body));

    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url("/at-once")));
    ASSERT_TRUE(driver.wait(20s));
    EXPECT_EQ(driver.failure().second, 0u);
    EXPECT_TRUE(driver.body() == body) << "body corrupted";
    std::vector<DWORD> reports;
    for (const auto &n : driver.notifications()) {
        if (n.status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE && n.count != 0) {
            reports.push_back(n.count);
        }
    }
    EXPECT_EQ(reports, std::vector<DWORD>{static_cast<DWORD>(body.size())});
}

// A peer that keeps a body of known length coming one byte at a time, far short of its length
// (a length that lies, or a slow tail): the wait for the rest is bounded, and then what arrived
// is reported as the plain rule reports it, while the peer still sends (its trickle outlasts the
// bound of this test many times over).
TEST(Batches, ATrickledBodyIsReportedWhileItStillArrives) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    const size_t sentAtOnce = 200 * 1024;
    const std::string body = patterned(sentAtOnce);
    ScriptedServer server;
    server.route("/trickled", Reply()
                                  .send("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n")
                                  .send(body)
                                  .trickle(std::string(60000, 'x'), 10ms)
                                  .hang());

    ExchangeDriver driver;
    ExchangeOptions options;
    options.receiveTimeoutMs = 1000;
    ASSERT_TRUE(driver.startUrl(server.url("/trickled"), options));
    const auto firstReport = [](const std::vector<RecordedNotification> &notifications,
                                const std::string &) {
        return std::any_of(notifications.begin(), notifications.end(), [](const auto &n) {
            return n.status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE;
        });
    };
    ASSERT_TRUE(driver.waitUntil(firstReport, 10s)) << "no report while the peer trickles";
    EXPECT_EQ(server.repliesPlayed(), 0u) << "the peer's trickle ended before the report";
    for (const auto &n : driver.notifications()) {
        if (n.status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE) {
            EXPECT_EQ(n.count, plainBatch(0)) << "the first report is not the plain batch";
            break;
        }
    }
    EXPECT_EQ(driver.failure().second, 0u);
}

}  // namespace
}  // namespace tavrel::test
