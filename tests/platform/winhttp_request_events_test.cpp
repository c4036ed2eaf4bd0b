// A request's state machine driven by events alone, on the test's thread: the caller's calls and
// the transfer's news, with the commands it issues recorded instead of run. No socket, no engine
// thread. Each row is a script; each step says what its call returns and what the request
// delivered or issued during that step (news is only recorded; the transfer's thread would
// deliver afterwards, as the Deliver step does here).
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "winhttp/request.h"

namespace tavrel::test {
namespace {

using winhttp::Request;

// What the request did during a step, in order: notifications and commands.
using Trace = std::vector<std::string>;

class RecordingCommands final : public winhttp::TransferCommands {
  public:
    explicit RecordingCommands(Trace &trace) : trace_(trace) {}
    void start(std::shared_ptr<Request>) override { trace_.push_back("start"); }
    void resume(std::shared_ptr<Request>) override { trace_.push_back("resume"); }
    void cancel(std::shared_ptr<Request>) override { trace_.push_back("cancel"); }

  private:
    Trace &trace_;
};

void CALLBACK recordNotification(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                 DWORD length) {
    auto &trace = *reinterpret_cast<Trace *>(context);
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            trace.push_back("SENT");
            break;
        case WINHTTP_CALLBACK_STATUS_REDIRECT:
            trace.push_back("REDIRECT");
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            trace.push_back("HEADERS");
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            trace.push_back("DATA " + std::to_string(*static_cast<DWORD *>(information)));
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            trace.push_back("READ " + std::to_string(length));
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            auto *result = static_cast<WINHTTP_ASYNC_RESULT *>(information);
            trace.push_back("ERROR " + std::to_string(result->dwResult) + " " +
                            std::to_string(result->dwError));
            break;
        }
        default:
            trace.push_back("? " + std::to_string(status));
    }
}

enum class Act {
    // The caller's calls; `result` is what the call returns (0: accepted).
    Send,
    Receive,
    Query,
    Read,        // n: the buffer's size
    Unregister,  // WinHttpSetStatusCallback(null)
    Close,
    // The transfer's news; for Body, `result` 1 means the transfer must pause.
    Sent,
    Redirected,
    Head,  // n: the body's length; kNoLength: none
    Body,  // n: bytes
    Ended,
    Failed,    // n: the error
    HoldEnds,  // the engine's turn after the hold's bound
    Deliver,   // the engine's delivery round
};

constexpr uint64_t kNoLength = ~uint64_t{0};

struct Step {
    Act act;
    uint64_t n = 0;
    DWORD result = 0;
    Trace trace = {};
};

struct Script {
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const Script &s, std::ostream *os) {
    *os << s.name;
}

constexpr DWORD kOutOfOrder = ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
constexpr uint64_t kKiB = 1024;

// Up to the head of a body of `length`, every answer delivered.
std::vector<Step> headIn(uint64_t length) {
    return {{Act::Send, 0, 0, {"start"}}, {Act::Sent},         {Act::Deliver, 0, 0, {"SENT"}},
            {Act::Receive, 0, 0, {}},     {Act::Head, length}, {Act::Deliver, 0, 0, {"HEADERS"}}};
}

Script script(const char *name, std::vector<Step> start, std::vector<Step> rest) {
    start.insert(start.end(), rest.begin(), rest.end());
    return {name, std::move(start)};
}

std::vector<Script> scripts() {
    const std::string api = std::to_string(API_QUERY_DATA_AVAILABLE);
    return {
        {"CallsOutOfOrder",
         {{Act::Receive, 0, kOutOfOrder},
          {Act::Query, 0, kOutOfOrder},
          {Act::Read, 8, kOutOfOrder},
          {Act::Send, 0, 0, {"start"}},
          {Act::Send, 0, kOutOfOrder},
          {Act::Receive, 0, kOutOfOrder},
          {Act::Sent},
          {Act::Deliver, 0, 0, {"SENT"}},
          {Act::Query, 0, kOutOfOrder},
          {Act::Receive, 0, 0, {}},
          {Act::Receive, 0, kOutOfOrder},
          {Act::Redirected},
          {Act::Deliver, 0, 0, {"REDIRECT"}},
          {Act::Head, 2},
          {Act::Body, 2},
          {Act::Ended},
          {Act::Deliver, 0, 0, {"HEADERS"}},
          {Act::Query, 0, 0, {"DATA 2"}},
          {Act::Read, 1, 0, {"READ 1"}},
          {Act::Read, 8, 0, {"READ 1"}},
          {Act::Query, 0, 0, {"DATA 0"}},
          {Act::Read, 8, 0, {"READ 0"}}}},
        // An answer is queued by the transfer's news and not yet delivered: its call is still
        // pending, and every call fails until the answer has been handed to the callback.
        script("NoCallUntilTheAnswerIsDelivered", headIn(kNoLength),
               {{Act::Query, 0, 0, {}},
                {Act::Body, 10},
                {Act::Ended},
                {Act::Query, 0, kOutOfOrder},
                {Act::Read, 10, kOutOfOrder},
                {Act::Deliver, 0, 0, {"DATA 10"}},
                {Act::Read, 4, 0, {"READ 4"}},
                {Act::Read, 8, 0, {"READ 6"}},
                {Act::Query, 0, 0, {"DATA 0"}}}),
        script("TheSendsAnswerToo",
               {{Act::Send, 0, 0, {"start"}}, {Act::Sent}, {Act::Receive, 0, kOutOfOrder}},
               {{Act::Deliver, 0, 0, {"SENT"}}, {Act::Receive, 0, 0, {}}}),
        // Unregistering drops the queued answer, and with it the pending call.
        script("AnAnswerDroppedEndsItsCall", headIn(kNoLength),
               {{Act::Query, 0, 0, {}},
                {Act::Body, 5},
                {Act::Ended},
                {Act::Query, 0, kOutOfOrder},
                {Act::Unregister},
                {Act::Read, 8, 0, {}},
                {Act::Query, 0, 0, {}}}),
        // The plain target is 64 kKiB; a body of unknown length pauses there until a read makes
        // room, and the read has the transfer resumed.
        script("PauseAtTheTargetUntilARead", headIn(kNoLength),
               {{Act::Body, 64 * kKiB},
                {Act::Body, 1, 1},
                {Act::Query, 0, 0, {"DATA 65536"}},
                {Act::Body, 1, 1},
                {Act::Read, 1000, 0, {"resume", "READ 1000"}},
                {Act::Body, 1000},
                {Act::Query, 0, 0, {"DATA 65536"}}}),
        // A query whose plain target is reached waits for the rest of a body of known length;
        // the query began the hold, so the transfer is looked at again (resume).
        script("TheRestOfAKnownBodyIsWaitedFor", headIn(200 * kKiB),
               {{Act::Body, 64 * kKiB},
                {Act::Query, 0, 0, {"resume"}},
                {Act::Body, 100 * kKiB},
                {Act::Deliver},
                {Act::Body, 36 * kKiB},
                {Act::Deliver, 0, 0, {"DATA 204800"}}}),
        script("AHeldQueryIsAnsweredAfterTheBound", headIn(200 * kKiB),
               {{Act::Query, 0, 0, {}},
                {Act::Body, 70 * kKiB},
                {Act::Deliver},
                {Act::HoldEnds},
                {Act::Deliver, 0, 0, {"DATA 65536"}}}),
        // The bytes before a failure are handed over first; the failure answers the next call.
        script("BytesBeforeTheFailure", headIn(100),
               {{Act::Query, 0, 0, {}},
                {Act::Body, 5},
                {Act::Failed, ERROR_WINHTTP_CONNECTION_ERROR},
                {Act::Deliver, 0, 0, {"DATA 5"}},
                {Act::Read, 8, 0, {"READ 5"}},
                {Act::Query, 0, 0, {"ERROR " + api + " 12030"}},
                {Act::Query, 0, kOutOfOrder}}),
        script("CloseCancelsAndDropsEverything", headIn(kNoLength),
               {{Act::Query, 0, 0, {}},
                {Act::Close, 0, 0, {"cancel"}},
                {Act::Body, 10},
                {Act::Ended},
                {Act::Deliver},
                {Act::Read, 8, kOutOfOrder}}),
    };
}

size_t threadsOfThisProcess() {
    size_t count = 0;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        closedir(tasks);
    }
    return count;
}

class RequestEvents : public ::testing::TestWithParam<Script> {};

TEST_P(RequestEvents, NotificationsAndRefusalsFollowTheEvents) {
    const size_t threadsBefore = threadsOfThisProcess();
    Trace trace;
    RecordingCommands commands(trace);
    auto request = std::make_shared<Request>(winhttp::RequestSettings{}, commands);
    request->setHandle(reinterpret_cast<HINTERNET>(0x1000));
    request->setCallback(&recordNotification, 0xFFFFFFFF);
    const auto context = reinterpret_cast<DWORD_PTR>(&trace);
    std::vector<char> buffer;
    const std::string bytes(256 * kKiB, 'b');

    size_t index = 0;
    for (const Step &step : GetParam().steps) {
        trace.clear();
        DWORD result = 0;
        switch (step.act) {
            case Act::Send:
                result = request->send(context, "");
                break;
            case Act::Receive:
                result = request->receiveResponse();
                break;
            case Act::Query:
                result = request->queryDataAvailable();
                break;
            case Act::Read:
                buffer.assign(step.n, '\0');
                result = request->readData(buffer.data(), static_cast<DWORD>(step.n));
                break;
            case Act::Unregister:
                request->setCallback(nullptr, 0);
                break;
            case Act::Close:
                request->close();
                break;
            case Act::Sent:
                request->transferSent();
                break;
            case Act::Redirected:
                request->transferRedirected(L"http://elsewhere/");
                break;
            case Act::Head:
                request->transferHead(
                    "HTTP/1.1 200 OK\r\n\r\n",
                    step.n == kNoLength ? std::nullopt : std::optional<uint64_t>(step.n));
                break;
            case Act::Body:
                result = request->transferBody(bytes.data(), step.n) ? 0 : 1;
                break;
            case Act::Ended:
                request->transferEnded();
                break;
            case Act::Failed:
                request->transferFailed(static_cast<DWORD>(step.n));
                break;
            case Act::HoldEnds:
                EXPECT_TRUE(request->releaseHold(Request::Clock::now() + winhttp::kHoldBound));
                break;
            case Act::Deliver:
                request->deliver();
                break;
        }
        EXPECT_EQ(result, step.result) << "step " << index;
        EXPECT_EQ(trace, step.trace) << "step " << index;
        ++index;
    }
    request->close();
    EXPECT_LE(threadsOfThisProcess(), threadsBefore) << "a thread was started";
}

INSTANTIATE_TEST_SUITE_P(Scripts, RequestEvents, ::testing::ValuesIn(scripts()),
                         [](const ::testing::TestParamInfo<Script> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tavrel::test
