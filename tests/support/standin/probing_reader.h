// A reader of one GET that makes its calls from inside the notifications, as the client does, in
// one of several styles, and after every call that the stand-in accepts makes further calls that
// must be refused: the accepted call is pending until its own notification is delivered, and
// that cannot happen before this callback returns (a call made inside a notification is answered
// by the delivery loop already on the stack). A refused call must fail with 12019 and change
// nothing: a refused read must never write into its buffer, and every notification answers
// exactly one accepted call. wait() is bounded.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin/notification_log.h"

namespace tavrel::test {

enum class ReaderStyle {
    Exact,          // reads exactly the bytes reported; probes with calls of the other kinds
    Larger,         // reads into a buffer larger than reported
    Smaller,        // reads a report in three pieces, then queries again
    SameCallAgain,  // probes with a second call of the kind just made (query, read, receive)
    Slow,           // waits a few milliseconds before each call
};

class ProbingReader {
  public:
    explicit ProbingReader(ReaderStyle style) : style_(style) {
        std::memset(probeBuffer_, kSentinel, sizeof probeBuffer_);
    }
    ProbingReader(const ProbingReader &) = delete;
    ProbingReader &operator=(const ProbingReader &) = delete;

    bool start(INTERNET_PORT port, const std::wstring &object) {
        open_ = std::make_unique<OpenRequest>(L"127.0.0.1", port, object);
        if (WinHttpSetStatusCallback(open_->request, &ProbingReader::onStatus,
                                     ExchangeDriver::kMask, 0) != nullptr) {
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++accepted_;
        }
        if (WinHttpSendRequest(open_->request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                               WINHTTP_NO_REQUEST_DATA, 0, 0, reinterpret_cast<DWORD_PTR>(this))) {
            return true;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --accepted_;
        return false;
    }

    // Waits until the exchange ended; false when the bound passed first.
    bool wait(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return endedCv_.wait_for(lock, bound, [&] { return ended_; });
    }
    // Closes the request (after unregistering): nothing is delivered afterwards.
    void close() { open_.reset(); }

    // Read after wait() returned true and close().
    const std::string &body() const { return body_; }
    const std::vector<std::string> &faults() const { return faults_; }
    size_t probes() const { return probes_; }
    std::pair<DWORD_PTR, DWORD> failure() const { return failure_; }
    // Every notification answered one accepted call, and none is left unanswered.
    bool oneNotificationPerCall() const { return completions_ == accepted_; }
    bool probeBufferUntouched() const {
        for (unsigned char c : probeBuffer_) {
            if (c != kSentinel) {
                return false;
            }
        }
        return true;
    }

  private:
    enum class Call { Receive, Query, Read };
    static constexpr unsigned char kSentinel = 0xA5;

    static void CALLBACK onStatus(HINTERNET handle, DWORD_PTR context, DWORD status,
                                  LPVOID information, DWORD length) {
        reinterpret_cast<ProbingReader *>(context)->handle(handle, status, information, length);
    }

    // Under mutex_: a notification runs on one thread at a time, and the reader's fields are
    // read by the test only after the end.
    void handle(HINTERNET handle, DWORD status, LPVOID information, DWORD length) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (status != WINHTTP_CALLBACK_STATUS_REDIRECT) {
            ++completions_;
        }
        if (ended_) {
            faults_.push_back("a notification after the end: " + std::to_string(status));
            return;
        }
        switch (status) {
            case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
                call(handle, Call::Receive);
                return;
            case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
                call(handle, Call::Query);
                return;
            case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
                reported_ = *static_cast<DWORD *>(information);
                if (reported_ == 0) {
                    end();
                    return;
                }
                call(handle, Call::Read);
                return;
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                if (length == 0) {
                    end();
                    return;
                }
                body_.append(static_cast<const char *>(information), length);
                reported_ -= std::min<DWORD>(reported_, length);
                call(handle, reported_ > 0 ? Call::Read : Call::Query);
                return;
            case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
                auto *result = static_cast<WINHTTP_ASYNC_RESULT *>(information);
                failure_ = {result->dwResult, result->dwError};
                end();
                return;
            }
            default:
                return;
        }
    }

    DWORD readSize() const {
        switch (style_) {
            case ReaderStyle::Larger:
                return reported_ + 4096;
            case ReaderStyle::Smaller:
                return std::max<DWORD>(1, reported_ / 3);
            default:
                return reported_;
        }
    }

    BOOL make(HINTERNET handle, Call call, void *buffer, DWORD size) {
        switch (call) {
            case Call::Receive:
                return WinHttpReceiveResponse(handle, nullptr);
            case Call::Query:
                return WinHttpQueryDataAvailable(handle, nullptr);
            case Call::Read:
                return WinHttpReadData(handle, buffer, size, nullptr);
        }
        return FALSE;
    }

    void call(HINTERNET handle, Call next) {
        if (style_ == ReaderStyle::Slow) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        const DWORD size = readSize();
        if (next == Call::Read) {
            chunk_.assign(size, '\0');
        }
        ++accepted_;
        if (!make(handle, next, chunk_.data(), size)) {
            --accepted_;
            faults_.push_back("the reader's own call was refused: " +
                              std::to_string(GetLastError()));
            end();
            return;
        }
        for (Call probe : {Call::Receive, Call::Query, Call::Read}) {
            if ((style_ == ReaderStyle::SameCallAgain) != (probe == next)) {
                continue;
            }
            ++probes_;
            SetLastError(0);
            if (make(handle, probe, probeBuffer_, sizeof probeBuffer_)) {
                ++accepted_;  // its notification will come too
                faults_.push_back("call " + std::to_string(static_cast<int>(probe)) +
                                  " accepted while call " + std::to_string(static_cast<int>(next)) +
                                  " was pending (" + std::to_string(body_.size()) + " bytes in)");
            } else if (GetLastError() != ERROR_WINHTTP_INCORRECT_HANDLE_STATE) {
                faults_.push_back("a second call failed with " + std::to_string(GetLastError()));
            }
        }
    }

    void end() {
        ended_ = true;
        endedCv_.notify_all();
    }

    const ReaderStyle style_;
    std::unique_ptr<OpenRequest> open_;
    std::mutex mutex_;
    std::condition_variable endedCv_;
    bool ended_ = false;
    DWORD reported_ = 0;       // bytes of the last report not read yet
    std::vector<char> chunk_;  // lent to the reader's pending read
    unsigned char probeBuffer_[256];
    std::string body_;
    std::vector<std::string> faults_;
    size_t accepted_ = 0;     // calls the stand-in took
    size_t completions_ = 0;  // notifications that answered a call
    size_t probes_ = 0;
    std::pair<DWORD_PTR, DWORD> failure_{0, 0};
};

}  // namespace tavrel::test
