// Kernel events and the per-thread last error.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kernel/kernel_handle_table.h"
#include "tavrel/platform.h"

namespace {

constexpr DWORD kBound = 5000;  // milliseconds: every wait that should succeed ends well before

// Owns one event for a test, so a failing assertion still closes it.
class EventTest : public ::testing::Test {
  protected:
    HANDLE make(bool manualReset, bool initiallySignalled) {
        HANDLE event = CreateEventW(nullptr, manualReset, initiallySignalled, nullptr);
        EXPECT_NE(event, nullptr);
        events_.push_back(event);
        return event;
    }
    void TearDown() override {
        for (HANDLE event : events_) {
            CloseHandle(event);
        }
    }

  private:
    std::vector<HANDLE> events_;
};

// Waits, within the bound, until exactly `count` threads are inside a wait on `event` that no
// set has released yet. False when they are not by then, or the handle names no event.
bool waitersInside(HANDLE event, int count) {
    const std::shared_ptr<tavrel::kernel::Event> observed =
        tavrel::kernel::kernelHandles().find(event);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
    while (observed != nullptr && observed->unreleasedWaiters() != count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return observed != nullptr;
}

TEST_F(EventTest, AutoResetReleasesOneWaitThenTimesOut) {
    for (bool signalAtCreation : {true, false}) {
        HANDLE event = make(false, signalAtCreation);
        if (!signalAtCreation) {
            EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
            ASSERT_TRUE(SetEvent(event));
        }
        EXPECT_EQ(WaitForSingleObject(event, kBound), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    }
}

TEST_F(EventTest, ManualResetStaysSignalled) {
    HANDLE event = make(true, false);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(SetEvent(event));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    }
}

TEST_F(EventTest, TimeOutWaitsItsTimeAndNoLonger) {
    HANDLE event = make(false, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
    EXPECT_LT(elapsed, std::chrono::milliseconds(kBound));
}

TEST_F(EventTest, SetEventFromAnotherThreadReleasesWaiter) {
    for (bool manualReset : {false, true}) {
        HANDLE event = make(manualReset, false);
        std::thread setter([event] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            SetEvent(event);
        });
        EXPECT_EQ(WaitForSingleObject(event, kBound), WAIT_OBJECT_0);
        setter.join();
    }
}

TEST_F(EventTest, AutoResetReleasesExactlyOneOfSeveralWaiters) {
    HANDLE event = make(false, false);
    std::atomic<int> released{0};
    std::atomic<int> timedOut{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            const DWORD result = WaitForSingleObject(event, 500);
            (result == WAIT_OBJECT_0 ? released : timedOut)++;
        });
    }
    ASSERT_TRUE(SetEvent(event));
    for (std::thread &waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released.load(), 1);
    EXPECT_EQ(timedOut.load(), 3);
}

// Each set releases one waiter: as many sets as threads waiting release them all. A set that
// finds no waiter leaves the event signalled for the next wait instead, but sets do not add
// up: of the waiters that come late, only one gets a release. So the sets come only once every
// waiter has started and has had time to reach its wait.
TEST_F(EventTest, AutoResetReleasesOneWaiterPerSet) {
    constexpr int kTrials = 20;
    constexpr int kWaiters = 4;
    for (int trial = 0; trial < kTrials; ++trial) {
        HANDLE event = make(false, false);
        std::atomic<int> started{0};
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < kWaiters; ++i) {
            waiters.emplace_back([&] {
                ++started;
                if (WaitForSingleObject(event, 1000) == WAIT_OBJECT_0) {
                    ++released;
                }
            });
        }
        for (int i = 0; i < 500 && started.load() < kWaiters; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < kWaiters; ++i) {
            EXPECT_TRUE(SetEvent(event));  // not ASSERT: the waiters must still be joined
        }
        for (std::thread &waiter : waiters) {
            waiter.join();
        }
        EXPECT_EQ(released.load(), kWaiters) << "trial " << trial;
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "trial " << trial;
    }
}

// A set while threads wait is the release of one of them, not a signal left for whoever waits
// next: with every waiter known to be inside its wait, as many sets as waiters release them
// all, and a wait that starts after the sets, even with time-out 0, times out.
TEST_F(EventTest, AutoResetSetWhileWaitingIsTheWaitersRelease) {
    for (int waiterCount : {1, 3}) {
        HANDLE event = make(false, false);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < waiterCount; ++i) {
            waiters.emplace_back([&] {
                if (WaitForSingleObject(event, kBound) == WAIT_OBJECT_0) {
                    ++released;
                }
            });
        }
        const bool inside = waitersInside(event, waiterCount);
        EXPECT_TRUE(inside) << waiterCount << " waiters";
        for (int i = 0; i < waiterCount; ++i) {
            EXPECT_TRUE(SetEvent(event));  // not ASSERT: the waiters must still be joined
        }
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << waiterCount << " waiters";
        for (std::thread &waiter : waiters) {
            waiter.join();
        }
        EXPECT_EQ(released.load(), waiterCount) << waiterCount << " waiters";
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << waiterCount << " waiters";
    }
}

TEST_F(EventTest, ClosingWhileAnotherThreadWaitsIsSafe) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] { result = WaitForSingleObject(event, 200); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(CloseHandle(event));
    waiter.join();
    EXPECT_NE(result.load(), WAIT_FAILED);  // still waiting when closed, or not yet started
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

TEST(EventHandles, BadHandlesFailWithInvalidHandle) {
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(closed, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    int onStack = 0;
    for (HANDLE bad : {HANDLE(nullptr), closed, HANDLE(&onStack), HANDLE(uintptr_t(0x1B))}) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(SetEvent(bad));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
}

// HINTERNETs are numbered apart from the kernel's handles: a live session names nothing here,
// and closing it here leaves it open.
TEST(EventHandles, AWinHttpHandleFailsWithInvalidHandle) {
    HINTERNET session =
        WinHttpOpen(L"t", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, WINHTTP_FLAG_ASYNC);
    ASSERT_NE(session, nullptr);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(session, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(SetEvent(session));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(session));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(WinHttpCloseHandle(session));
}

TEST(EventHandles, NamedEventsAreRefused) {
    SetLastError(0);
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, L"shared"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(EventHandles, HandlesAreDistinct) {
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    ASSERT_TRUE(SetEvent(first));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
}

TEST(LastError, IsKeptPerThread) {
    SetLastError(1234);
    DWORD seenByOther = 1;
    DWORD setByOther = 0;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(99);
        setByOther = GetLastError();
    });
    other.join();
    EXPECT_EQ(seenByOther, DWORD(0));
    EXPECT_EQ(setByOther, DWORD(99));
    EXPECT_EQ(GetLastError(), DWORD(1234));
}

}  // namespace
