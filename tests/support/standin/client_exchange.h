// Drives one GET from inside its request's notifications the way the program's client does:
// send complete -> receive; headers available -> the header query, then a data query; data
// available N -> a read of exactly N bytes into a chunk of N bytes; read complete -> a data
// query; until DATA_AVAILABLE 0, READ_COMPLETE 0, REQUEST_ERROR or a call that the platform
// refuses. What the exchange shows is left to an observer: the stand-in's tests record it
// (exchange_driver.h), the differential transcript prints it (tests/transcript). Built for
// Windows as well (the transcript under Wine): the platform's interface and the standard
// library alone, no threads of its own.
//
// Register ClientExchange::onStatus on the request and send with the exchange as the context.
// A request's notifications never overlap, so the exchange needs no lock; each handler starts
// the next call last, touching nothing afterwards, since that call's completion may already be
// running.
#pragma once

#include <atomic>
#include <vector>

#include "tavrel/platform.h"

namespace tavrel::test {

// What a driven exchange tells its owner, on the thread of the notification (or nested inside
// the call that it completes). Every call but ended() comes before the driver's next call to
// the platform.
class ExchangeObserver {
  public:
    // Every notification, first, whatever its status.
    virtual void notified(HINTERNET request, DWORD status, LPVOID information, DWORD length) = 0;
    // HEADERS_AVAILABLE: the owner's header query, before the data query.
    virtual void headersAvailable(HINTERNET request) = 0;
    // READ_COMPLETE of `length` bytes at `information` (0: the body has ended), before the
    // next data query; `chunk` is the buffer that the read was given, of `chunkBytes`.
    virtual void readCompleted(LPVOID information, DWORD length, const char *chunk,
                               size_t chunkBytes) = 0;
    // The platform refused `call` with `error`; ended() follows.
    virtual void callRefused(const char *call, DWORD error) = 0;
    // The exchange is over: nothing more comes from the driver for it.
    virtual void ended() = 0;

    // Whether the owner probes each accepted call with a second one (below). Asked before the
    // call: after an accepted call the driver touches nothing of its own unless the owner probes.
    virtual bool probesSecondCalls() const { return false; }
    // `call`, made inside the notification of `status`, was accepted and is still pending: no
    // notification came inside it. Return false to abandon the exchange: the driver then calls
    // ended() and passes on no later notification.
    virtual bool callStillPending(HINTERNET request, DWORD status, const char *call) {
        (void)request;
        (void)status;
        (void)call;
        return true;
    }

  protected:
    ~ExchangeObserver() = default;
};

class ClientExchange {
  public:
    // The notifications the client registers for.
    static constexpr DWORD kClientMask = 0x7E4000;

    explicit ClientExchange(ExchangeObserver &observer) : observer_(observer) {}
    ClientExchange(const ClientExchange &) = delete;
    ClientExchange &operator=(const ClientExchange &) = delete;

    static void CALLBACK onStatus(HINTERNET request, DWORD_PTR context, DWORD status,
                                  LPVOID information, DWORD length) {
        reinterpret_cast<ClientExchange *>(context)->handle(request, status, information, length);
    }

  private:
    // Taken before a call: whether it is probed, and the notifications begun so far.
    struct Probe {
        bool wanted;
        unsigned long before;
    };

    void handle(HINTERNET request, DWORD status, LPVOID information, DWORD length) {
        if (abandoned_) {
            return;
        }
        ++notifications_;
        observer_.notified(request, status, information, length);
        switch (status) {
            case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE: {
                const Probe probe = probeBefore();
                made(request, status, "WinHttpReceiveResponse",
                     WinHttpReceiveResponse(request, nullptr), probe);
                return;
            }
            case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
                observer_.headersAvailable(request);
                query(request, status);
                return;
            case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
                const DWORD count = information != nullptr ? *static_cast<DWORD *>(information) : 0;
                if (count == 0) {
                    observer_.ended();
                    return;
                }
                chunk_.assign(count, '\0');
                const Probe probe = probeBefore();
                made(request, status, "WinHttpReadData",
                     WinHttpReadData(request, chunk_.data(), count, nullptr), probe);
                return;
            }
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                observer_.readCompleted(information, length, chunk_.data(), chunk_.size());
                if (length == 0) {
                    observer_.ended();
                    return;
                }
                query(request, status);
                return;
            case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
                observer_.ended();
                return;
            default:
                return;
        }
    }

    void query(HINTERNET request, DWORD status) {
        const Probe probe = probeBefore();
        made(request, status, "WinHttpQueryDataAvailable",
             WinHttpQueryDataAvailable(request, nullptr), probe);
    }

    Probe probeBefore() const { return Probe{observer_.probesSecondCalls(), notifications_}; }

    // The last step of a handler. An accepted call's completion may already be running, so
    // nothing is touched after it unless the owner probes; a call whose answer came inside it
    // (the notifications nest) is no longer pending and is not probed.
    void made(HINTERNET request, DWORD status, const char *call, BOOL accepted, Probe probe) {
        if (!accepted) {
            refused(call);
            return;
        }
        if (!probe.wanted || notifications_ != probe.before) {
            return;
        }
        if (!observer_.callStillPending(request, status, call)) {
            abandoned_ = true;
            observer_.ended();
        }
    }

    void refused(const char *call) {
        observer_.callRefused(call, GetLastError());
        observer_.ended();
    }

    ExchangeObserver &observer_;
    std::vector<char> chunk_;  // lent to the pending read until its completion
    // Notifications begun so far, and whether the owner abandoned the exchange after an
    // accepted second call: read by a probing handler after its call, while another
    // notification may run.
    std::atomic<unsigned long> notifications_{0};
    std::atomic<bool> abandoned_{false};
};

}  // namespace tavrel::test
