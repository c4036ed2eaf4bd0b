// Runs one GET through the stand-in the way the program's client does (client_exchange.h drives
// it from inside the notifications; the header query here is the size probe, then the text).
// It records every notification, the body, the raw headers, the address of a local in each
// callback (stack depth), and what a whole-buffer-reallocating reader would copy. wait() is
// bounded.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "standin/client_exchange.h"
#include "tavrel/platform.h"
#include "text/ascii_text.h"

namespace tavrel::test {

// Holds one callback's data after the callback has returned. Apart from status, a field is filled
// when the status named beside it arrives and otherwise stays zero or empty.
struct RecordedNotification {
    DWORD status = 0;
    DWORD count = 0;      // DATA_AVAILABLE
    DWORD bytesRead = 0;  // READ_COMPLETE
    std::wstring url;     // REDIRECT
    DWORD_PTR api = 0;    // REQUEST_ERROR
    DWORD error = 0;      // REQUEST_ERROR
};

// A time-out of zero means that the option is not set at all. startUrl() overwrites secure from
// the scheme of its URL.
struct ExchangeOptions {
    std::wstring agent = L"Tavrel/1.0";
    DWORD connectTimeoutMs = 0;  // 0: the platform's default
    DWORD receiveTimeoutMs = 0;
    bool secure = false;
    std::wstring headers;  // additional request headers; empty: none
};

class ExchangeDriver : private ExchangeObserver {
  public:
    static constexpr DWORD kMask = ClientExchange::kClientMask;

    ExchangeDriver() = default;
    ExchangeDriver(const ExchangeDriver &) = delete;
    ExchangeDriver &operator=(const ExchangeDriver &) = delete;
    ~ExchangeDriver() { closeAll(); }

    // Opens, connects, opens the request and sends; false (with `startError`) when a call fails.
    bool start(const std::wstring &host, INTERNET_PORT port, const std::wstring &object,
               const ExchangeOptions &options = {}) {
        session_ = WinHttpOpen(options.agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (session_ == nullptr) {
            return failed();
        }
        if (options.connectTimeoutMs != 0 &&
            !WinHttpSetOption(session_, WINHTTP_OPTION_CONNECT_TIMEOUT,
                              const_cast<DWORD *>(&options.connectTimeoutMs), sizeof(DWORD))) {
            return failed();
        }
        if (options.receiveTimeoutMs != 0 &&
            !WinHttpSetOption(session_, WINHTTP_OPTION_RECEIVE_TIMEOUT,
                              const_cast<DWORD *>(&options.receiveTimeoutMs), sizeof(DWORD))) {
            return failed();
        }
        connection_ = WinHttpConnect(session_, host.c_str(), port, 0);
        if (connection_ == nullptr) {
            return failed();
        }
        request_ = WinHttpOpenRequest(connection_, L"GET", object.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      options.secure ? WINHTTP_FLAG_SECURE : 0);
        if (request_ == nullptr) {
            return failed();
        }
        if (WinHttpSetStatusCallback(request_, &ClientExchange::onStatus, kMask, 0) != nullptr) {
            return failed();
        }
        const bool headers = !options.headers.empty();
        if (!WinHttpSendRequest(request_,
                                headers ? options.headers.c_str() : WINHTTP_NO_ADDITIONAL_HEADERS,
                                headers ? 0xFFFFFFFF : 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                reinterpret_cast<DWORD_PTR>(&exchange_))) {
            return failed();
        }
        return true;
    }

    // Opens an https or http exchange from a URL of the test server ("http://127.0.0.1:P/x").
    bool startUrl(const std::string &url, ExchangeOptions options = {}) {
        const std::string schemeEnd = "://";
        const size_t hostBegin = url.find(schemeEnd) + schemeEnd.size();
        const size_t colon = url.find(':', hostBegin);
        const size_t slash = url.find('/', hostBegin);
        options.secure = url.compare(0, 6, "https:") == 0;
        const std::string host = url.substr(hostBegin, colon - hostBegin);
        // stoi stops at the first character that is not a digit, so path text behind the port is
        // ignored.
        const auto port = static_cast<INTERNET_PORT>(std::stoi(url.substr(colon + 1, slash)));
        const std::string object = slash == std::string::npos ? "/" : url.substr(slash);
        return start(widen(host), port, widen(object), options);
    }

    // Waits until the exchange ended; false when the bound passed first.
    bool wait(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return doneCv_.wait_for(lock, bound, [&] { return done_; });
    }

    // Waits until `reached(notifications, body)` holds, looked at after every notification;
    // false when the bound passed first (or the exchange ended without it).
    template <typename Condition>
    bool waitUntil(Condition reached, std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mutex_);
        return doneCv_.wait_for(lock, bound, [&] {
            return reached(notifications_, body_) || done_;
        }) && reached(notifications_, body_);
    }

    // The callback is unregistered before its request closes, because its context is this object.
    // Handles close in the reverse of the order they were opened, and each is nulled, so the
    // destructor does nothing after an explicit call.
    void closeAll() {
        if (request_ != nullptr) {
            WinHttpSetStatusCallback(request_, nullptr, 0, 0);
            WinHttpCloseHandle(request_);
            request_ = nullptr;
        }
        if (connection_ != nullptr) {
            WinHttpCloseHandle(connection_);
            connection_ = nullptr;
        }
        if (session_ != nullptr) {
            WinHttpCloseHandle(session_);
            session_ = nullptr;
        }
    }

    // Read after wait() returned true.
    std::vector<RecordedNotification> notifications() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return notifications_;
    }
    std::string body() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return body_;
    }
    std::wstring headers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return headers_;
    }
    // The last REQUEST_ERROR, or {0, 0}.
    std::pair<DWORD_PTR, DWORD> failure() const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = notifications_.rbegin(); it != notifications_.rend(); ++it) {
            if (it->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
                return {it->api, it->error};
            }
        }
        return {0, 0};
    }
    std::vector<std::wstring> redirects() const {
        std::vector<std::wstring> urls;
        // notifications() locks and returns a copy. Holding mutex_ here as well would deadlock, as
        // it is not recursive.
        for (const auto &n : notifications()) {
            if (n.status == WINHTTP_CALLBACK_STATUS_REDIRECT) {
                urls.push_back(n.url);
            }
        }
        return urls;
    }
    DWORD startError() const { return startError_; }
    // Spread of the callbacks' stack addresses, in bytes.
    uintptr_t stackSpread() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // Callbacks at 0x7000 and 0x7040 give 64. The figure grows when a callback runs nested
        // inside the call made by an earlier one; it speaks of depth as long as the callbacks
        // share one thread. With no callbacks the subtraction would wrap to 1, hence the test for
        // empty.
        uintptr_t low = UINTPTR_MAX, high = 0;
        for (uintptr_t a : stackAddresses_) {
            low = std::min(low, a);
            high = std::max(high, a);
        }
        return stackAddresses_.empty() ? 0 : high - low;
    }
    // What a reader that reallocates and copies its whole body on every read copies in total.
    uint64_t reallocatingCopies() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reallocatingCopies_;
    }
    size_t reads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }
    HINTERNET request() const { return request_; }

  private:
    // Must directly follow the failing call, before another call can replace the thread's last
    // error. Handles opened so far stay open until closeAll().
    bool failed() {
        startError_ = GetLastError();
        return false;
    }

    void notified(HINTERNET, DWORD status, LPVOID information, DWORD length) override {
        volatile char marker = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        stackAddresses_.push_back(reinterpret_cast<uintptr_t>(&marker));
        RecordedNotification n;
        n.status = status;
        switch (status) {
            case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
                n.count = *static_cast<DWORD *>(information);
                break;
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                n.bytesRead = length;
                break;
            case WINHTTP_CALLBACK_STATUS_REDIRECT:
                n.url.assign(static_cast<const wchar_t *>(information), length);
                break;
            case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
                auto *result = static_cast<WINHTTP_ASYNC_RESULT *>(information);
                n.api = result->dwResult;
                n.error = result->dwError;
                break;
            }
            default:
                break;
        }
        notifications_.push_back(n);
        doneCv_.notify_all();
    }

    void headersAvailable(HINTERNET handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        DWORD size = 0;
        WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            nullptr, &size, WINHTTP_NO_HEADER_INDEX);
        std::vector<wchar_t> text(size / sizeof(wchar_t) + 1);
        if (WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                                WINHTTP_NO_HEADER_INDEX)) {
            headers_.assign(text.data(), size / sizeof(wchar_t));
        }
    }

    void readCompleted(LPVOID information, DWORD length, const char *, size_t) override {
        if (length == 0) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        body_.append(static_cast<const char *>(information), length);
        doneCv_.notify_all();
        ++reads_;
        reallocatingCopies_ += body_.size();
    }

    void callRefused(const char *, DWORD) override {}

    void ended() override {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        doneCv_.notify_all();
    }

    HINTERNET session_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    DWORD startError_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable doneCv_;
    bool done_ = false;
    std::vector<RecordedNotification> notifications_;
    std::vector<uintptr_t> stackAddresses_;
    std::string body_;
    std::wstring headers_;
    uint64_t reallocatingCopies_ = 0;
    size_t reads_ = 0;
    ClientExchange exchange_{*this};
};

}  // namespace tavrel::test
