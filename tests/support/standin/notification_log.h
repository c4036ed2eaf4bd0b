// A status callback that only records, for tests that make the calls themselves from the test
// thread. The context of the request must be the NotificationLog's address. Waits are bounded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "standin/exchange_driver.h"

namespace tavrel::test {

class NotificationLog {
  public:
    static void CALLBACK callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                  DWORD length) {
        auto *log = reinterpret_cast<NotificationLog *>(context);
        RecordedNotification n;
        n.status = status;
        if (status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE) {
            n.count = *static_cast<DWORD *>(information);
        } else if (status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE) {
            n.bytesRead = length;
        } else if (status == WINHTTP_CALLBACK_STATUS_REDIRECT) {
            n.url.assign(static_cast<const wchar_t *>(information), length);
        } else if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
            n.api = static_cast<WINHTTP_ASYNC_RESULT *>(information)->dwResult;
            n.error = static_cast<WINHTTP_ASYNC_RESULT *>(information)->dwError;
        }
        std::lock_guard<std::mutex> lock(log->mutex_);
        log->notifications_.push_back(n);
        log->changed_.notify_all();
    }

    DWORD_PTR context() { return reinterpret_cast<DWORD_PTR>(this); }

    // Waits for the next notification not yet taken; false when the bound passes first.
    bool next(RecordedNotification &out,
              std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, bound, [&] { return notifications_.size() > taken_; })) {
            return false;
        }
        out = notifications_[taken_++];
        return true;
    }
    // The status of the next notification, or 0 when none arrives within the bound.
    DWORD nextStatus(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        RecordedNotification n;
        return next(n, bound) ? n.status : 0;
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return notifications_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedNotification> notifications_;
    size_t taken_ = 0;
};

// Session, connection and request handles for a test that drives the calls itself; closes
// them in its destructor (request first, after unregistering).
struct OpenRequest {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;

    OpenRequest(const std::wstring &host, INTERNET_PORT port, const std::wstring &object,
                DWORD flags = 0) {
        session = WinHttpOpen(L"Tavrel/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        connection = WinHttpConnect(session, host.c_str(), port, 0);
        request = WinHttpOpenRequest(connection, L"GET", object.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    }
    ~OpenRequest() {
        if (request != nullptr) {
            WinHttpSetStatusCallback(request, nullptr, 0, 0);
            WinHttpCloseHandle(request);
        }
        WinHttpCloseHandle(connection);
        WinHttpCloseHandle(session);
    }
    OpenRequest(const OpenRequest &) = delete;
    OpenRequest &operator=(const OpenRequest &) = delete;

    bool send(NotificationLog &log, DWORD mask = ExchangeDriver::kMask) {
        return WinHttpSetStatusCallback(request, &NotificationLog::callback, mask, 0) == nullptr &&
               WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                  WINHTTP_NO_REQUEST_DATA, 0, 0, log.context());
    }
};

}  // namespace tavrel::test
