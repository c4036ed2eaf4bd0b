// Closing and unregistering: nothing is delivered or written after they return, they do not
// wait for themselves when called from inside a notification, and parents may go first.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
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

// Drives requests against a local scripted server and checks what holds once closing a request or
// removing its callback has returned: no later notification and no write into a read buffer. Each
// callback struct gets its own address as the request's context and records what happened in
// atomics, since the callback may run on a different thread from the test body that polls them. A
// test with its own callback registers it before WinHttpSendRequest, which carries the context.
// The polling loops give up after a few seconds, so a callback that never comes or never returns
// is reported as a failure.
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";

class Closing : public ::testing::Test {
  protected:
    // Runs before the test body opens its session, so proxy settings from the environment do not
    // affect the loopback requests.
    void SetUp() override { environment_.withoutProxies(); }
    // Sends and receives; returns once HEADERS_AVAILABLE arrived.
    void receiveHead(OpenRequest &open, NotificationLog &log) {
        ASSERT_TRUE(open.send(log));
        ASSERT_EQ(log.nextStatus(), DWORD{WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE});
        ASSERT_TRUE(WinHttpReceiveResponse(open.request, nullptr));
        ASSERT_EQ(log.nextStatus(), DWORD{WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE});
    }
    ScopedEnvironment environment_;
    // Lives in the fixture, so it outlasts the requests, which are locals of the test bodies.
    ScriptedServer server_;
};

TEST_F(Closing, APendingReadNeverWritesAfterTheClose) {
    // The 300 ms pause leaves the read pending when the request is closed. The body then comes as
    // 'd' (0x64), which differs from the 0xAB fill, so even one byte written late would show.
    server_.route("/", Reply().send(kHead).pause(300ms).send(std::string(100000, 'd')).hang());
    OpenRequest open(L"127.0.0.1", server_.port(), L"/");
    NotificationLog log;
    receiveHead(open, log);

    std::vector<unsigned char> buffer(4096, 0xAB);
    ASSERT_TRUE(WinHttpReadData(open.request, buffer.data(), 4096, nullptr));  // nothing yet
    ASSERT_TRUE(WinHttpCloseHandle(open.request));
    // Counted after the close has returned, so a notification delivered during the close is
    // allowed and only later ones fail the test.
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
    // Counts every notification, whatever its status, so a completion delivered after the close
    // makes it 2.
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
            // Reached only if the close or unregister call came back; had it waited for the
            // running notification, which is this one, the flag would stay false.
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
        // Waits up to 500 * 10 ms = 5 s.
        for (int i = 0; i < 500 && !closer.returned; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(closer.returned) << "unregisterOnly=" << unregisterOnly;
        // Gives the response to the WinHttpReceiveResponse issued in the callback time to arrive.
        // Without this wait the count could be read before a wrongly delivered completion.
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
        // Only the first notification is slow; later ones are just counted. `finished` is set as
        // the last step, so seeing it true means the 300 ms sleep is over.
        if (++self->calls == 1) {
            self->inside = true;
            std::this_thread::sleep_for(300ms);
            self->finished = true;
        }
    }
};

TEST_F(Closing, UnregisteringWaitsForANotificationRunningElsewhere) {
    server_.route("/", Reply::withLength(200, "x"));
    // Closing the handle and removing the callback must both wait, so the same steps run once for
    // each.
    for (bool close : {false, true}) {
        OpenRequest open(L"127.0.0.1", server_.port(), L"/");
        SlowCallback slow;
        ASSERT_EQ(WinHttpSetStatusCallback(open.request, &SlowCallback::callback,
                                           ExchangeDriver::kMask, 0),
                  nullptr);
        ASSERT_TRUE(WinHttpSendRequest(open.request, nullptr, 0, nullptr, 0, 0,
                                       reinterpret_cast<DWORD_PTR>(&slow)));
        // Polling every 5 ms notices `inside` early in the 300 ms sleep, so the call below starts
        // while the notification is still running.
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
        // Read straight after the call, with no sleep between: a call that returned without
        // waiting would find this still false.
        EXPECT_TRUE(slow.finished) << "close=" << close;
        EXPECT_EQ(slow.calls, 1);
    }
}

// Two requests whose notifications run at once, one on the engine's thread and one nested in a
// call on a thread of the test's, each closing the other's request: neither close may wait for
// the other.
struct CrossCloser {
    HINTERNET other = nullptr;
    DWORD trigger = 0;                         // the status on which it closes `other`
    std::atomic<bool> *inside = nullptr;       // its own flag
    std::atomic<bool> *otherInside = nullptr;  // the other callback's flag
    // Stored on every call, even after `returned`, so that the test can follow the request's
    // progress from its own thread.
    std::atomic<DWORD> lastStatus{0};
    std::atomic<bool> returned{false};
    std::atomic<int> callsAfterReturn{0};

    static void CALLBACK callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
        auto *self = reinterpret_cast<CrossCloser *>(context);
        self->lastStatus = status;
        if (self->returned) {
            ++self->callsAfterReturn;
            return;
        }
        // Earlier statuses are only recorded. The request `b` passes through SENDREQUEST_COMPLETE
        // and HEADERS_AVAILABLE this way before its trigger, DATA_AVAILABLE.
        if (status != self->trigger) {
            return;
        }
        *self->inside = true;
        // A meeting point: each callback has raised its own flag and waits up to 2 s for the
        // other's, so both closes are made while both notifications are still running. Without it
        // one callback could finish first and the closes would never compete.
        for (int i = 0; i < 400 && !*self->otherInside; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        WinHttpCloseHandle(self->other);
        self->returned = true;
    }
};

TEST_F(Closing, TwoNotificationsClosingEachOthersRequestDoNotDeadlock) {
    server_.route("/", Reply::withLength(200, "nested"));
    OpenRequest a(L"127.0.0.1", server_.port(), L"/");
    OpenRequest b(L"127.0.0.1", server_.port(), L"/");
    std::atomic<bool> aInside{false}, bInside{false};
    CrossCloser onEngine, nested;
    onEngine.other = b.request;
    onEngine.trigger = WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE;
    onEngine.inside = &aInside;
    onEngine.otherInside = &bInside;
    nested.other = a.request;
    nested.trigger = WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE;
    nested.inside = &bInside;
    nested.otherInside = &aInside;
    // Polling cannot miss a status here: the request moves on only when the test makes its next
    // call, so the last status stays until then. Gives up after 400 * 5 ms = 2 s.
    auto waitFor = [](CrossCloser &closer, DWORD status) {
        for (int i = 0; i < 400 && closer.lastStatus != status; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return closer.lastStatus == status;
    };

    // b up to its head, its body buffered, so that its data query completes at once.
    ASSERT_EQ(WinHttpSetStatusCallback(b.request, &CrossCloser::callback, ExchangeDriver::kMask, 0),
              nullptr);
    ASSERT_TRUE(WinHttpSendRequest(b.request, nullptr, 0, nullptr, 0, 0,
                                   reinterpret_cast<DWORD_PTR>(&nested)));
    ASSERT_TRUE(waitFor(nested, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE));
    ASSERT_TRUE(WinHttpReceiveResponse(b.request, nullptr));
    ASSERT_TRUE(waitFor(nested, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE));
    std::this_thread::sleep_for(100ms);

    // a's send completion runs on the engine's thread and waits there for b's notification.
    ASSERT_EQ(WinHttpSetStatusCallback(a.request, &CrossCloser::callback, ExchangeDriver::kMask, 0),
              nullptr);
    ASSERT_TRUE(WinHttpSendRequest(a.request, nullptr, 0, nullptr, 0, 0,
                                   reinterpret_cast<DWORD_PTR>(&onEngine)));
    for (int i = 0; i < 400 && !aInside; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    // From here the engine's thread is held inside the callback of `a` until `bInside` is set or 2
    // s pass, so the query below must start promptly.
    ASSERT_TRUE(aInside);
    std::atomic<bool> queryReturned{false};
    // The query runs the callback of `b` before it returns, and that callback closes `a`. It needs
    // a thread of its own so that the test body stays free to detect a deadlock.
    std::thread mainCall([&] {
        WinHttpQueryDataAvailable(b.request, nullptr);
        queryReturned = true;
    });
    // Waits up to 3 s, longer than the 2 s a callback may spend at the meeting point, so slow
    // meetings are not mistaken for a deadlock.
    for (int i = 0; i < 600 && !(queryReturned && onEngine.returned); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    if (!(queryReturned && onEngine.returned)) {
        ADD_FAILURE() << "the two closes wait for each other";
        // _Exit does not flush stdio buffers, so the failure message would be lost without this. A
        // normal return is not possible either: destroying the still joinable `mainCall` would
        // terminate the program.
        std::fflush(nullptr);
        std::_Exit(1);  // the blocked threads cannot be unwound
    }
    mainCall.join();
    a.request = b.request = nullptr;  // both closed by the callbacks
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(onEngine.callsAfterReturn + nested.callsAfterReturn, 0);
}

TEST_F(Closing, ParentsClosedFirstLeaveTheRequestWorking) {
    server_.route("/", Reply::withLength(200, "still here"));
    OpenRequest open(L"127.0.0.1", server_.port(), L"/");
    // The session goes first, then the connection, both before anything is sent, so the whole
    // exchange runs with only the request handle open.
    ASSERT_TRUE(WinHttpCloseHandle(open.session));
    ASSERT_TRUE(WinHttpCloseHandle(open.connection));
    open.session = open.connection = nullptr;
    NotificationLog log;
    receiveHead(open, log);
    ASSERT_TRUE(WinHttpQueryDataAvailable(open.request, nullptr));
    RecordedNotification n;
    ASSERT_TRUE(log.next(n));
    // "still here" is 10 bytes, all reported by one query; the read below then fits `buffer`
    // exactly, which has no terminator and is turned into a string by its byte count.
    ASSERT_EQ(n.count, 10u);
    char buffer[10];
    ASSERT_TRUE(WinHttpReadData(open.request, buffer, sizeof buffer, nullptr));
    ASSERT_TRUE(log.next(n));
    EXPECT_EQ(std::string(buffer, n.bytesRead), "still here");
    ASSERT_NE(server_.requests().size(), 0u);
    // In WinHTTP the agent name belongs to the session, so this shows that its settings still
    // reach the request after the session handle is closed.
    EXPECT_EQ(*server_.requests()[0].header("User-Agent"), "Tavrel/1.0");
}

}  // namespace
}  // namespace tavrel::test
