// Closing and unregistering: nothing is delivered or written after they return, they do not
// wait for themselves when called from inside a notification, and parents may go first.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "process/scoped_environment.h"
#include "server/scripted_server.h"
#include "standin/exchange_driver.h"
#include "standin/notification_log.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";

class Closing : public ::testing::Test {
  protected:
    void SetUp() override { environment_.withoutProxies(); }
    // Sends and receives; returns once HEADERS_AVAILABLE arrived.
    void receiveHead(OpenRequest &open, NotificationLog &log) {
        ASSERT_TRUE(open.send(log));
        ASSERT_EQ(log.nextStatus(), DWORD{WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE});
        ASSERT_TRUE(WinHttpReceiveResponse(open.request, nullptr));
        ASSERT_EQ(log.nextStatus(), DWORD{WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE});
    }
    ScopedEnvironment environment_;
    ScriptedServer server_;
};

TEST_F(Closing, APendingReadNeverWritesAfterTheClose) {
    server_.route("/", Reply().send(kHead).pause(300ms).send(std::string(100000, 'd')).hang());
    OpenRequest open(L"127.0.0.1", server_.port(), L"/");
    NotificationLog log;
    receiveHead(open, log);

    std::vector<unsigned char> buffer(4096, 0xAB);
    ASSERT_TRUE(WinHttpReadData(open.request, buffer.data(), 4096, nullptr));  // nothing yet
    ASSERT_TRUE(WinHttpCloseHandle(open.request));
    const size_t seen = log.size();
    open.request = nullptr;

    std::this_thread::sleep_for(700ms);  // the body arrives at the engine meanwhile
    EXPECT_EQ(log.size(), seen);
    for (unsigned char byte : buffer) {
        ASSERT_EQ(byte, 0xAB);
    }
}

// A callback that closes or unregisters its own request from inside a notification.
struct SelfCloser {
    bool unregisterOnly = false;
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};

    static void CALLBACK callback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID,
                                  DWORD) {
        auto *self = reinterpret_cast<SelfCloser *>(context);
        ++self->calls;
        if (status == WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE) {
            WinHttpReceiveResponse(handle, nullptr);  // its completion must not be delivered
            if (self->unregisterOnly) {
                WinHttpSetStatusCallback(handle, nullptr, 0, 0);
            } else {
                WinHttpCloseHandle(handle);
            }
            self->returned = true;
        }
    }
};

TEST_F(Closing, FromInsideItsOwnNotificationDoesNotWaitForItself) {
    server_.route("/", Reply::withLength(200, "x"));
    for (bool unregisterOnly : {false, true}) {
        OpenRequest open(L"127.0.0.1", server_.port(), L"/");
        SelfCloser closer;
        closer.unregisterOnly = unregisterOnly;
        ASSERT_EQ(
            WinHttpSetStatusCallback(open.request, &SelfCloser::callback, ExchangeDriver::kMask, 0),
            nullptr);
        ASSERT_TRUE(WinHttpSendRequest(open.request, nullptr, 0, nullptr, 0, 0,
                                       reinterpret_cast<DWORD_PTR>(&closer)));
        for (int i = 0; i < 500 && !closer.returned; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(closer.returned) << "unregisterOnly=" << unregisterOnly;
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(closer.calls, 1) << "unregisterOnly=" << unregisterOnly;
        if (!unregisterOnly) {
            open.request = nullptr;  // closed by the callback
        }
    }
}

// While a notification runs on the engine's thread, unregistering from another thread returns
// only after that notification has returned.
struct SlowCallback {
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};

    static void CALLBACK callback(HINTERNET, DWORD_PTR context, DWORD, LPVOID, DWORD) {
        auto *self = reinterpret_cast<SlowCallback *>(context);
        if (++self->calls == 1) {
            self->inside = true;
            std::this_thread::sleep_for(300ms);
            self->finished = true;
        }
    }
};

TEST_F(Closing, UnregisteringWaitsForANotificationRunningElsewhere) {
    server_.route("/", Reply::withLength(200, "x"));
    for (bool close : {false, true}) {
        OpenRequest open(L"127.0.0.1", server_.port(), L"/");
        SlowCallback slow;
        ASSERT_EQ(WinHttpSetStatusCallback(open.request, &SlowCallback::callback,
                                           ExchangeDriver::kMask, 0),
                  nullptr);
        ASSERT_TRUE(WinHttpSendRequest(open.request, nullptr, 0, nullptr, 0, 0,
                                       reinterpret_cast<DWORD_PTR>(&slow)));
        for (int i = 0; i < 500 && !slow.inside; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(slow.inside);
        if (close) {
            ASSERT_TRUE(WinHttpCloseHandle(open.request));
            open.request = nullptr;
        } else {
            WinHttpSetStatusCallback(open.request, nullptr, 0, 0);
        }
        EXPECT_TRUE(slow.finished) << "close=" << close;
        EXPECT_EQ(slow.calls, 1);
    }
}

TEST_F(Closing, ParentsClosedFirstLeaveTheRequestWorking) {
    server_.route("/", Reply::withLength(200, "still here"));
    OpenRequest open(L"127.0.0.1", server_.port(), L"/");
    ASSERT_TRUE(WinHttpCloseHandle(open.session));
    ASSERT_TRUE(WinHttpCloseHandle(open.connection));
    open.session = open.connection = nullptr;
    NotificationLog log;
    receiveHead(open, log);
    ASSERT_TRUE(WinHttpQueryDataAvailable(open.request, nullptr));
    RecordedNotification n;
    ASSERT_TRUE(log.next(n));
    ASSERT_EQ(n.count, 10u);
    char buffer[10];
    ASSERT_TRUE(WinHttpReadData(open.request, buffer, sizeof buffer, nullptr));
    ASSERT_TRUE(log.next(n));
    EXPECT_EQ(std::string(buffer, n.bytesRead), "still here");
    ASSERT_NE(server_.requests().size(), 0u);
    EXPECT_EQ(*server_.requests()[0].header("User-Agent"), "Tavrel/1.0");
}

}  // namespace
}  // namespace tavrel::test
