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
    void handle(HINTERNET request, DWORD status, LPVOID information, DWORD length) {
        observer_.notified(request, status, information, length);
        switch (status) {
            case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
                if (!WinHttpReceiveResponse(request, nullptr)) {
                    refused("WinHttpReceiveResponse");
                }
                return;
            case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
                observer_.headersAvailable(request);
                query(request);
                return;
            case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
                const DWORD count = information != nullptr ? *static_cast<DWORD *>(information) : 0;
                if (count == 0) {
                    observer_.ended();
                    return;
                }
                chunk_.assign(count, '\0');
                if (!WinHttpReadData(request, chunk_.data(), count, nullptr)) {
                    refused("WinHttpReadData");
                }
                return;
            }
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                observer_.readCompleted(information, length, chunk_.data(), chunk_.size());
                if (length == 0) {
                    observer_.ended();
                    return;
                }
                query(request);
                return;
            case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
                observer_.ended();
                return;
            default:
                return;
        }
    }

    void query(HINTERNET request) {
        if (!WinHttpQueryDataAvailable(request, nullptr)) {
            refused("WinHttpQueryDataAvailable");
        }
    }

    void refused(const char *call) {
        observer_.callRefused(call, GetLastError());
        observer_.ended();
    }

    ExchangeObserver &observer_;
    std::vector<char> chunk_;  // lent to the pending read until its completion
};

}  // namespace tavrel::test
