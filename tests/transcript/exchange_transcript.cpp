#include "exchange_transcript.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "sequences.h"
#include "standin/client_exchange.h"
#include "transcript_text.h"

namespace tavrel::transcript {

namespace {

using test::ClientExchange;

constexpr DWORD kClientMask = ClientExchange::kClientMask;
constexpr DWORD kCompletionBound = 8000;  // ms; every sequence here ends well within it
constexpr DWORD kClosingBound = 500;      // ms; for a HANDLE_CLOSING that may never come
constexpr size_t kBodyShownWhole = 48;    // longer bodies print as length and fingerprint
constexpr size_t kHeadShownWhole = 1024;  // so do longer heads (escaped)

// What the notifications of one exchange leave behind, the exchange driven as the client drives
// it (standin/client_exchange.h; the observer's side is ExchangeLines below). Notifications of
// one request never overlap and the main thread reads this only after `done` is signalled, so
// no lock is needed: once a handler has signalled, it touches nothing more.
struct ExchangeLog {
    const ExchangeTarget *target = nullptr;
    HINTERNET request = nullptr;
    HANDLE done = nullptr;
    std::vector<std::string> lines;
    std::string body;

    // The run of DATA_AVAILABLE / READ_COMPLETE pairs since the last other line, printed as one
    // line so that the batch sizes, which are the platform's own choice, do not show.
    uint64_t runBytes = 0;
    unsigned long runBatches = 0;
    unsigned long largestBatch = 0;
    std::set<DWORD> dataInfoLengths;
    bool readLengthsMatch = true;
    bool readBuffersReturned = true;
    unsigned long totalBatches = 0;

    DWORD closingLength = 0;  // HANDLE_CLOSING's information length, once it has come

    // The second calls' distinct outcomes, in the order first seen (probeSecondCalls).
    std::vector<std::string> probeLines;
    char probeBuffer[16] = {};
};

void flushRun(ExchangeLog &log) {
    if (log.runBatches == 0) {
        return;
    }
    std::string lengths;
    for (DWORD length : log.dataInfoLengths) {
        if (!lengths.empty()) {
            lengths += ',';
        }
        lengths += std::to_string(length);
    }
    log.lines.push_back(format("data %llu bytes: data-available length=%s, read-complete %s, %s",
                               static_cast<unsigned long long>(log.runBytes), lengths.c_str(),
                               log.readLengthsMatch ? "length=count read" : "length MISMATCH",
                               log.readBuffersReturned ? "buffer returned" : "OTHER buffer"));
    log.totalBatches += log.runBatches;
    log.runBytes = 0;
    log.runBatches = 0;
    log.dataInfoLengths.clear();
    log.readLengthsMatch = true;
    log.readBuffersReturned = true;
}

// The last thing a handler does: after this the main thread owns the log.
void finish(ExchangeLog &log) {
    flushRun(log);
    SetEvent(log.done);
}

void queryHeaderProbe(ExchangeLog &log, DWORD bytes, const char *label) {
    std::vector<WCHAR> buffer(bytes / sizeof(WCHAR) + 1, 0);
    DWORD size = bytes;
    SetLastError(0);
    const BOOL ok = WinHttpQueryHeaders(log.request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                        WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                                        WINHTTP_NO_HEADER_INDEX);
    const DWORD error = ok ? 0 : GetLastError();
    log.lines.push_back(format("raw-headers %s: %s error=%lu size=%lu chars%s", label, boolText(ok),
                               static_cast<unsigned long>(error), wideBytesToCharacters(size),
                               size % sizeof(WCHAR) != 0 ? " (odd byte count)" : ""));
}

// The header query as the client makes it: a probe without a buffer, then a query into a
// buffer of the size reported.
void queryHeaders(ExchangeLog &log) {
    DWORD size = 0;
    SetLastError(0);
    BOOL ok =
        WinHttpQueryHeaders(log.request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                            WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    DWORD error = ok ? 0 : GetLastError();
    log.lines.push_back(format("raw-headers probe: %s error=%lu size=%lu chars", boolText(ok),
                               static_cast<unsigned long>(error), wideBytesToCharacters(size)));
    if (ok || error != ERROR_INSUFFICIENT_BUFFER) {
        return;
    }
    const DWORD needed = size;
    if (log.target->probeHeaderBuffers && needed >= 2 * sizeof(WCHAR)) {
        queryHeaderProbe(log, needed - static_cast<DWORD>(sizeof(WCHAR)), "one char short");
    }
    std::vector<WCHAR> buffer(needed / sizeof(WCHAR) + 1, 0);
    size = needed;
    ok = WinHttpQueryHeaders(log.request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                             WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                             WINHTTP_NO_HEADER_INDEX);
    error = ok ? 0 : GetLastError();
    const size_t characters = ok ? size / sizeof(WCHAR) : 0;
    std::string text = escapeWide(buffer.data(), characters < buffer.size() ? characters : 0);
    if (text.size() > kHeadShownWhole) {
        text = format("%s...(%lu escaped bytes, fnv1a=%s)...%s", text.substr(0, 96).c_str(),
                      static_cast<unsigned long>(text.size()), fingerprint(text).c_str(),
                      text.substr(text.size() - 48).c_str());
    }
    log.lines.push_back(format(
        "raw-headers: %s error=%lu size=%lu chars%s terminator=%s text=\"%s\"", boolText(ok),
        static_cast<unsigned long>(error), wideBytesToCharacters(size),
        ok && size + sizeof(WCHAR) == needed ? " (probe - 1)" : "",
        ok && characters < buffer.size() && buffer[characters] == 0 ? "yes" : "no", text.c_str()));
}

void onDataAvailable(ExchangeLog &log, LPVOID information, DWORD length) {
    const DWORD count = information != nullptr ? *static_cast<DWORD *>(information) : 0;
    if (count == 0) {
        flushRun(log);
        log.lines.push_back(format("data-available 0 length=%lu%s",
                                   static_cast<unsigned long>(length),
                                   information == nullptr ? " (no information)" : ""));
        return;
    }
    ++log.runBatches;
    log.dataInfoLengths.insert(length);
    if (count > log.largestBatch) {
        log.largestBatch = count;
    }
}

void onReadComplete(ExchangeLog &log, LPVOID information, DWORD length, const char *chunk,
                    size_t chunkBytes) {
    if (information != chunk) {
        log.readBuffersReturned = false;
    }
    if (length == 0) {
        flushRun(log);
        log.lines.push_back("read-complete 0");
        return;
    }
    if (length > chunkBytes) {
        log.readLengthsMatch = false;
        length = static_cast<DWORD>(chunkBytes);
    }
    log.body.append(chunk, length);
    log.runBytes += length;
}

const char *notificationName(DWORD status) {
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            return "send-complete";
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            return "headers-available";
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            return "data-available";
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            return "read-complete";
        default:
            return "other";
    }
}

// A second call of the kind just made (`call`), inside the notification of `status`, while the
// first is pending: the platform refuses it with 12019. Each distinct outcome is kept once.
// Returns whether the second call was refused; an accepted one abandons the exchange.
bool probeSecondCall(ExchangeLog &log, HINTERNET request, DWORD status, const char *call) {
    SetLastError(0);
    BOOL ok = FALSE;
    if (std::strcmp(call, "WinHttpReceiveResponse") == 0) {
        ok = WinHttpReceiveResponse(request, nullptr);
    } else if (std::strcmp(call, "WinHttpQueryDataAvailable") == 0) {
        ok = WinHttpQueryDataAvailable(request, nullptr);
    } else {
        ok = WinHttpReadData(request, log.probeBuffer, sizeof log.probeBuffer, nullptr);
    }
    const DWORD error = ok ? 0 : GetLastError();
    const std::string line =
        format("second %s inside %s: %s error=%lu", call, notificationName(status), boolText(ok),
               static_cast<unsigned long>(error));
    bool seen = false;
    for (const std::string &earlier : log.probeLines) {
        seen = seen || earlier == line;
    }
    if (!seen) {
        log.probeLines.push_back(line);
    }
    return !ok;
}

const char *apiResultName(DWORD_PTR result) {
    switch (result) {
        case API_RECEIVE_RESPONSE:
            return "API_RECEIVE_RESPONSE";
        case API_QUERY_DATA_AVAILABLE:
            return "API_QUERY_DATA_AVAILABLE";
        case API_READ_DATA:
            return "API_READ_DATA";
        case API_WRITE_DATA:
            return "API_WRITE_DATA";
        case API_SEND_REQUEST:
            return "API_SEND_REQUEST";
        default:
            return "unknown";
    }
}

// Every notification's line, before the driver acts on it.
void onNotification(ExchangeLog &log, DWORD status, LPVOID information, DWORD length) {
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            flushRun(log);
            log.lines.push_back(
                format("send-complete length=%lu", static_cast<unsigned long>(length)));
            return;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            flushRun(log);
            log.lines.push_back(
                format("headers-available length=%lu", static_cast<unsigned long>(length)));
            return;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            onDataAvailable(log, information, length);
            return;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            return;  // onReadComplete, with the read's chunk
        case WINHTTP_CALLBACK_STATUS_REDIRECT: {
            flushRun(log);
            const WCHAR *url = static_cast<const WCHAR *>(information);
            size_t units = 0;
            while (url != nullptr && url[units] != 0) {
                ++units;
            }
            log.lines.push_back(format("redirect length=%s url=\"%s\"",
                                       length == units                         ? "chars"
                                       : length == units * sizeof(WCHAR)       ? "bytes"
                                       : length == units + 1                   ? "chars+1"
                                       : length == (units + 1) * sizeof(WCHAR) ? "bytes+terminator"
                                                                               : "other",
                                       escapeWide(url, units).c_str()));
            return;
        }
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            flushRun(log);
            const auto *result = static_cast<const WINHTTP_ASYNC_RESULT *>(information);
            log.lines.push_back(format(
                "request-error length=%lu result=%s error=%lu", static_cast<unsigned long>(length),
                apiResultName(result->dwResult), static_cast<unsigned long>(result->dwError)));
            return;
        }
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            // Only registered for once the exchange has ended and its lines are printed.
            log.closingLength = length;
            SetEvent(log.done);
            return;
        default:
            flushRun(log);
            log.lines.push_back(format("status 0x%lx length=%lu",
                                       static_cast<unsigned long>(status),
                                       static_cast<unsigned long>(length)));
            return;
    }
}

// The transcript's side of a driven exchange: each step's lines, into the log.
class ExchangeLines : public test::ExchangeObserver {
  public:
    explicit ExchangeLines(ExchangeLog &log) : log_(log) {}

    void notified(HINTERNET, DWORD status, LPVOID information, DWORD length) override {
        onNotification(log_, status, information, length);
    }
    void headersAvailable(HINTERNET) override { queryHeaders(log_); }
    void readCompleted(LPVOID information, DWORD length, const char *chunk,
                       size_t chunkBytes) override {
        onReadComplete(log_, information, length, chunk, chunkBytes);
    }
    void callRefused(const char *call, DWORD error) override {
        log_.lines.push_back(format("%s FALSE error=%lu", call, static_cast<unsigned long>(error)));
    }
    void ended() override { finish(log_); }
    bool probesSecondCalls() const override { return log_.target->probeSecondCalls; }
    bool callStillPending(HINTERNET request, DWORD status, const char *call) override {
        return probeSecondCall(log_, request, status, call);
    }

  private:
    ExchangeLog &log_;
};

// One exchange's log and its driver, kept together: the notifications reach both.
struct DrivenExchange {
    ExchangeLog log;
    ExchangeLines lines{log};
    ClientExchange exchange{lines};
};

void printBody(const ExchangeTarget &target, const ExchangeLog &log) {
    if (log.body.size() <= kBodyShownWhole) {
        printLine(target.sequence,
                  format("body %lu bytes \"%s\"", static_cast<unsigned long>(log.body.size()),
                         escapeBytes(log.body).c_str()));
    } else {
        printLine(target.sequence,
                  format("body %lu bytes fnv1a=%s", static_cast<unsigned long>(log.body.size()),
                         fingerprint(log.body).c_str()));
    }
    if (log.totalBatches != 0) {
        printNote(target.sequence, format("%lu DATA_AVAILABLE batches, the largest %lu bytes",
                                          log.totalBatches, log.largestBatch));
    }
}

// As the client closes: the callback unregistered first, so nothing more is delivered.
void closeWithoutCallback(HINTERNET request, HINTERNET connection) {
    if (request != nullptr) {
        WinHttpSetStatusCallback(request, nullptr, 0, 0);
        WinHttpCloseHandle(request);
    }
    WinHttpCloseHandle(connection);
}

}  // namespace

HINTERNET openClientSession() {
    return WinHttpOpen(L"Tavrel/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                       WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
}

void runExchange(HINTERNET session, const ExchangeTarget &target) {
    // Kept alive, not freed, when the exchange does not complete: its handlers may still run.
    auto owned = std::make_unique<DrivenExchange>();
    ExchangeLog &log = owned->log;
    log.target = &target;
    log.done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HINTERNET connection = WinHttpConnect(session, target.host, target.port, 0);
    if (connection == nullptr) {
        printLine(target.sequence,
                  format("WinHttpConnect error=%lu", static_cast<unsigned long>(GetLastError())));
        CloseHandle(log.done);
        return;
    }
    log.request = WinHttpOpenRequest(connection, L"GET", target.path.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    bool started = false;
    if (log.request == nullptr) {
        printLine(target.sequence, format("WinHttpOpenRequest error=%lu",
                                          static_cast<unsigned long>(GetLastError())));
    } else if (WinHttpSetStatusCallback(log.request, ClientExchange::onStatus, kClientMask, 0) !=
               nullptr) {
        printLine(target.sequence, "WinHttpSetStatusCallback: not null");
    } else if (!WinHttpSendRequest(log.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                   WINHTTP_NO_REQUEST_DATA, 0, 0,
                                   reinterpret_cast<DWORD_PTR>(&owned->exchange))) {
        printLine(target.sequence, format("WinHttpSendRequest FALSE error=%lu",
                                          static_cast<unsigned long>(GetLastError())));
    } else {
        started = true;
    }
    const bool completed =
        !started || WaitForSingleObject(log.done, kCompletionBound) == WAIT_OBJECT_0;
    if (!completed) {
        closeWithoutCallback(log.request, connection);
        printLine(target.sequence, format("no completion within %lu ms",
                                          static_cast<unsigned long>(kCompletionBound)));
        owned.release();
        return;
    }
    for (const std::string &line : log.lines) {
        printLine(target.sequence, line);
    }
    for (const std::string &line : log.probeLines) {
        printLine(target.sequence, line);
    }
    if (started) {
        printBody(target, log);
    }
    if (started && target.observeClosing) {
        WinHttpSetStatusCallback(log.request, ClientExchange::onStatus,
                                 kClientMask | WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING, 0);
        WinHttpCloseHandle(log.request);
        WinHttpCloseHandle(connection);
        if (WaitForSingleObject(log.done, kClosingBound) != WAIT_OBJECT_0) {
            printLine(target.sequence, format("no handle-closing within %lu ms",
                                              static_cast<unsigned long>(kClosingBound)));
            owned.release();  // it may still come
            return;
        }
        printLine(target.sequence, format("handle-closing length=%lu",
                                          static_cast<unsigned long>(log.closingLength)));
    } else {
        closeWithoutCallback(log.request, connection);
    }
    CloseHandle(log.done);
}

}  // namespace tavrel::transcript
