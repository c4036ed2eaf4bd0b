// The client's exchange on the scripted fake platform, through the console program (app/
// main.cpp) or through the client alone.
//
// Input: the first bytes choose the delivery (nested in the calls or from the fake's engine
// thread), which runs the exchange (the console program or the client), and the synchronous
// calls' failures (the header query, the conversion, the event, the connection ...); then each
// byte answers the client's next asynchronous call the way the platform may: accepted with its
// notification (a redirect first, notifications of context 0 that the client must ignore),
// refused with an error, or failed later by REQUEST_ERROR with any result and error; counts
// of data available from 1 up to the 32-bit limit, reads of at most that many bytes (taken from
// the input), the end of the body by a count of 0 or a read of 0 bytes.
//
// Invariants: the client never has two calls outstanding nor calls out of order, and closes
// each handle once (the fake's journal records no breach of its rules); the completion runs
// exactly once; every chunk and buffer is freed once and none leaks (AddressSanitizer and
// LeakSanitizer); the console shows nothing, the body twice, or one of the client's messages
// after nothing or (when only the header probe failed) one copy of the body, the body being
// the bytes read up to the first zero.
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "client_test_support.h"
#include "fake_platform/fake_platform.h"
#include "fuzz/byte_reader.h"
#include "fuzz/invariant.h"
#include "process/stdout_capture.h"
#include "tavrel/platform.h"

int wmain(int argc, wchar_t **argv, wchar_t **envp);

namespace {

using tavrel::fake::Answer;
using tavrel::fake::Call;
using tavrel::fake::Notice;
using tavrel::fake::Script;
using tavrel::fuzz::printable;
using tavrel::fuzz::require;

// An error number the platform could report; any DWORD at times.
DWORD errorNumber(tavrel::fuzz::ByteReader &in) {
    static const DWORD kErrors[] = {6,     8,     87,    122,   12002, 12004, 12005, 12007, 12017,
                                    12019, 12029, 12030, 12152, 12156, 12175, 12182, 0,     1};
    const unsigned pick = in.byte();
    if (pick == 0xFF) {
        return in.number(4);
    }
    return kErrors[pick % (sizeof kErrors / sizeof kErrors[0])];
}

DWORD_PTR apiResult(tavrel::fuzz::ByteReader &in, DWORD_PTR usual) {
    const unsigned pick = in.byte();
    if (pick < 200) {
        return usual;
    }
    return pick == 0xFF ? static_cast<DWORD_PTR>(in.number(4)) : pick % 8;
}

struct Generated {
    Script script;
    std::vector<std::string> reads;  // the bytes of each read completion, in order
    bool viaDriver = false;
    bool eventFails = false;
};

// Notifications of context 0 that the client must ignore, put before the answer's own.
void ignoredNotices(tavrel::fuzz::ByteReader &in, Answer &answer) {
    // Not a read's completion nor a failure: the fake hands the pending read's buffer to the
    // first of those, whatever its context.
    static const DWORD kStatuses[] = {
        WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE,
        WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, WINHTTP_CALLBACK_STATUS_REDIRECT};
    Notice n;
    n.status = kStatuses[in.below(4)];
    n.available = 7;
    n.result.dwResult = API_READ_DATA;
    n.result.dwError = 12030;
    answer.notices.insert(answer.notices.begin(), tavrel::fake::WithNullContext(n));
}

// The answer to one call: `done` is the notice that completes it as the platform usually does.
// Returns false when the exchange ends with it (refused or failed).
bool answer(tavrel::fuzz::ByteReader &in, Generated &g, Call call, DWORD_PTR api, Notice done) {
    const unsigned choice = in.byte();
    Answer a;
    a.call = call;
    bool goesOn = true;
    if (choice >= 250 && choice < 253) {
        a.accept = false;
        a.error = errorNumber(in);
        goesOn = false;
    } else if (choice >= 253) {
        WINHTTP_ASYNC_RESULT result{};
        result.dwResult = apiResult(in, api);
        result.dwError = errorNumber(in);
        Notice failure;
        failure.status = WINHTTP_CALLBACK_STATUS_REQUEST_ERROR;
        failure.result = result;
        a.notices.push_back(failure);
        goesOn = false;
    } else {
        a.notices.push_back(done);
    }
    if (goesOn && call == Call::ReceiveResponse && choice % 5 == 1) {
        a.notices.insert(a.notices.begin(), tavrel::fake::Redirect());
    }
    if (choice % 7 == 3) {
        ignoredNotices(in, a);
    }
    g.script.answers.push_back(a);
    return goesOn;
}

Generated generate(tavrel::fuzz::ByteReader &in) {
    Generated g;
    const unsigned mode = in.byte();
    g.script.delivery =
        (mode & 1) != 0 ? tavrel::fake::Delivery::EngineThread : tavrel::fake::Delivery::Nested;
    g.viaDriver = (mode & 2) != 0;
    g.script.escapedZero = (mode & 4) != 0;
    g.script.expandingStar = (mode & 8) != 0;
    g.script.utf8CodePage = (mode & 16) != 0;
    if ((mode & 32) != 0) {
        // One synchronous call fails.
        const DWORD error = errorNumber(in);
        switch (in.below(8)) {
            case 0:
                g.script.headersProbeError = error == 0 ? 12150 : error;
                break;
            case 1:
                g.script.headersQueryError = error == 0 ? 87 : error;
                break;
            case 2:
                g.script.conversionError = error == 0 ? 8 : error;
                break;
            case 3:
                g.script.connectError = error == 0 ? 12007 : error;
                break;
            case 4:
                g.script.openRequestError = error == 0 ? 8 : error;
                break;
            case 5:
                g.script.crackError = error == 0 ? 12005 : error;
                break;
            case 6:
                g.script.openError = error == 0 ? 8 : error;
                break;
            default:
                g.script.createEventError = error == 0 ? 8 : error;
                g.eventFails = g.viaDriver;
                break;
        }
    }
    if ((mode & 64) != 0) {
        g.script.headers =
            L"HTTP/1.1 200 OK\r\n" + std::wstring(in.below(200) * 3, L'h') + L"\r\n\r\n";
    }

    if (!answer(in, g, Call::SendRequest, API_SEND_REQUEST, tavrel::fake::SendComplete()) ||
        !answer(in, g, Call::ReceiveResponse, API_RECEIVE_RESPONSE,
                tavrel::fake::HeadersAvailable())) {
        return g;
    }
    uint64_t total = 0;
    for (;;) {
        // The count of bytes available.
        DWORD count;
        const unsigned kind = in.byte();
        if (in.empty() || kind < 16) {
            count = 0;  // the end of the body
        } else if (kind == 0xFF) {
            count = 0xFFFFFFFFu;  // more than a 32-bit body can hold
        } else if (kind == 0xFE) {
            count = static_cast<DWORD>(0xFFFFFFFFu - total);  // one more than fits with the zero
        } else if (kind >= 0xF0) {
            count = 1 + in.number(2);  // up to 64 KiB
        } else {
            count = kind - 15;
        }
        if (!answer(in, g, Call::QueryDataAvailable, API_QUERY_DATA_AVAILABLE,
                    tavrel::fake::DataAvailable(count)) ||
            count == 0 || count > 0xFFFFFFFEu - total) {
            return g;
        }
        // The read: at most `count` bytes, from the input.
        const unsigned shape = in.byte();
        size_t length = shape == 0 ? 0 : (shape < 128 ? count : shape % (count + 1u));
        std::string bytes = in.bytes(length);
        if (bytes.empty() && shape != 0) {
            bytes = "x";
        }
        if (!answer(in, g, Call::ReadData, API_READ_DATA, tavrel::fake::ReadComplete(bytes))) {
            return g;
        }
        g.reads.push_back(bytes);
        total += bytes.size();
        if (bytes.empty()) {
            return g;
        }
    }
}

std::string upToZero(const std::string &bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

// The bodies the console may show: the reads' bytes up to the first zero, after any number of
// reads.
std::vector<std::string> possibleBodies(const std::vector<std::string> &reads) {
    std::vector<std::string> bodies = {""};
    std::string gathered;
    for (const std::string &r : reads) {
        gathered += r;
        bodies.push_back(upToZero(gathered));
    }
    return bodies;
}

bool isMessage(const std::string &text, bool *headerProbe) {
    static const std::regex message(
        "(WinHttp[A-Za-z]+|Closed)(: Error -?[0-9]+ encountered\\.|: REQUEST_ERROR - error "
        "-?[0-9]+, result (API_[A-Z_]+|Unknown function)| failed with error -?[0-9]+)");
    *headerProbe = text.rfind("WinHttpQueryHeaders: Error ", 0) == 0;
    return std::regex_match(text, message);
}

// Nothing; or the body twice (the driver) or once (the client alone); or a message after
// nothing or, when the header probe failed, after one copy of the body.
void checkConsole(const std::string &console, const std::string &message,
                  const std::vector<std::string> &reads, bool viaDriver, const std::string &seen) {
    const std::vector<std::string> bodies = possibleBodies(reads);
    bool probe = false;
    const bool isMsg = !message.empty() && isMessage(message, &probe);
    require(message.empty() || isMsg, "a message is one of the client's templates",
            seen + " message=" + printable(message));
    for (const std::string &body : bodies) {
        const std::string shown = viaDriver ? body + body : body;
        if (console == shown && (message.empty() || !viaDriver)) {
            return;
        }
        if (viaDriver && !message.empty() && (body.empty() || probe) && console == body + message) {
            return;
        }
        if (!viaDriver && !message.empty() && (body.empty() || probe) && console == body) {
            return;
        }
    }
    tavrel::fuzz::fail("the console shows one of the outcomes the driver allows",
                       seen + " console=" + printable(console) + " message=" + printable(message));
}

std::string describe(const Generated &g) {
    std::string s = g.viaDriver ? "via the driver" : "client alone";
    s += g.script.delivery == tavrel::fake::Delivery::Nested ? ", nested" : ", engine thread";
    for (const Answer &a : g.script.answers) {
        s += std::string("\n    ") + tavrel::fake::CallName(a.call) +
             (a.accept ? "" : " refused " + std::to_string(a.error));
        for (const Notice &n : a.notices) {
            s += " [status " + std::to_string(n.status) + (n.nullContext ? " ctx0" : "") +
                 " count " + std::to_string(n.available) + " bytes " +
                 std::to_string(n.bytes.size()) + " error " + std::to_string(n.result.dwError) +
                 "]";
        }
    }
    return s;
}

void checkJournal(const tavrel::fake::Journal &journal, const std::string &seen) {
    require(journal.violations.empty(), "the client keeps the platform's call rules",
            seen + "\n  " + (journal.violations.empty() ? "" : journal.violations.front()));
    require(!journal.pendingReadAtClose, "no read is pending when the request is closed", seen);
    for (HINTERNET handle : {journal.request, journal.connect, journal.session}) {
        if (handle == nullptr) {
            continue;
        }
        int closes = 0;
        for (HINTERNET closed : journal.closed) {
            closes += closed == handle ? 1 : 0;
        }
        require(closes == 1, "every handle the platform gave is closed once", seen);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tavrel::fuzz::ByteReader in(data, size);
    const Generated g = generate(in);
    const std::string seen = describe(g);
    if (g.viaDriver) {
        tavrel::fake::ScopedFake fake(g.script);
        std::string console;
        {
            tavrel::test::StdoutCapture capture;
            const int status = wmain(0, nullptr, nullptr);
            console = capture.finish();
            require(status == 0, "the program exits with 0", seen);
        }
        require(tavrel::fake::WaitUntilIdle(), "the fake falls idle", seen);
        const tavrel::fake::Journal journal = tavrel::fake::Snapshot();
        checkJournal(journal, seen);
        if (g.eventFails) {
            require(
                console.rfind("CreateEventW failed with error ", 0) == 0 && journal.calls.empty(),
                "without the event the program starts nothing", seen);
            return 0;
        }
        require(journal.eventsCreated == 1 && journal.eventsClosed == 1,
                "the program's one event is created and closed", seen);
        // The message, if any, is what follows the longest body shown before it.
        std::string message;
        for (const std::string &body : possibleBodies(g.reads)) {
            if (console.size() > body.size() && console.compare(0, body.size(), body) == 0) {
                bool probe = false;
                const std::string rest = console.substr(body.size());
                if (isMessage(rest, &probe)) {
                    message = rest;
                }
            }
        }
        checkConsole(console, message, g.reads, true, seen);
        return 0;
    }
    const tavrel::test::ExchangeResult result = tavrel::test::RunExchange(g.script);
    checkJournal(result.journal, seen);
    require(result.completion.calls == 1, "the completion runs exactly once",
            seen + " calls=" + std::to_string(result.completion.calls));
    require((result.completion.kind == 0) == result.completion.message.empty(),
            "an error is recorded with its message", seen);
    std::string message;
    for (wchar_t c : result.completion.message) {
        message += c >= 0 && c < 0x80 ? static_cast<char>(c) : '?';
    }
    checkConsole(result.console, message, g.reads, false, seen);
    std::string all;
    for (const std::string &r : g.reads) {
        all += r;
    }
    require(result.completion.body.empty() || result.completion.body == all,
            "the body the completion sees is every byte read", seen);
    return 0;
}
