// The console program end to end against the scripted fake: what reaches standard output.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fake_platform/fake_platform.h"
#include "process/stdout_capture.h"
#include "tavrel/platform.h"

// The console program's entry (app/main.cpp, compiled into this test). The platform header
// declares it on POSIX only; on Windows it is a convention of the C runtime's startup.
int wmain(int argc, wchar_t **argv, wchar_t **envp);

namespace tavrel::test {
namespace {

using fake::Call;
using fake::Delivery;
using fake::Script;

// One run of the program: the script it meets and the exact text expected on standard output. The
// name becomes part of the generated test's name, so it must be unique and hold only characters
// valid there.
struct DriverCase {
    std::string name;
    Script script;
    std::string console;
};

// The probe error belongs to the script, not to an answer, so the given answers still play to
// their end. That is why the row with the body "body" expects those four letters first and the
// error text right after them.
Script ProbeFails(std::vector<fake::Answer> answers) {
    Script script = Script().With(std::move(answers));
    script.headersProbeError = 12150;
    return script;
}

// A successful body is expected twice because the client writes it once and the program once more.
// Both copies stop at a zero byte: the five bytes "ab\0cd" give "ab" each time, hence "abab". When
// an error is recorded, its message takes the place of the second copy. A refused receive records
// no error, so that row expects nothing at all.
std::vector<DriverCase> Cases() {
    return {
        {"BodyTwice", Script().With(fake::Exchange({"<html>", "hi</html>"})),
         "<html>hi</html><html>hi</html>"},
        {"BodyUpToZeroByteTwice", Script().With(fake::Exchange({std::string("ab\0cd", 5)})),
         "abab"},
        {"EmptyBody", Script().With(fake::Exchange({})), ""},
        {"RefusedReceive", Script().With({fake::Send(), fake::Refuse(Call::ReceiveResponse, 6)}),
         ""},
        {"RefusedDataQuery",
         Script().With(
             {fake::Send(), fake::Receive(), fake::Refuse(Call::QueryDataAvailable, 12030)}),
         "WinHttpQueryDataAvailable: Error 12030 encountered."},
        {"AsynchronousFailure",
         Script().With({fake::FailLater(Call::SendRequest, API_SEND_REQUEST, 12007)}),
         "WinHttpSendRequest: REQUEST_ERROR - error 12007, result API_SEND_REQUEST"},
        {"HeaderProbeFails", ProbeFails(fake::Exchange({"body"})),
         "bodyWinHttpQueryHeaders: Error 12150 encountered."},
        {"HeaderProbeFailsEmptyBody", ProbeFails(fake::Exchange({})),
         "WinHttpQueryHeaders: Error 12150 encountered."},
        {"StartFails", Script().With({fake::Refuse(Call::SendRequest, 12029)}),
         "WinHttpSendRequest failed with error 12029"},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a parameter,
// rather than the raw bytes of the struct.
void PrintTo(const DriverCase &row, std::ostream *os) {
    *os << row.name;
}

class ConsoleDriverTest : public ::testing::TestWithParam<std::tuple<DriverCase, Delivery>> {};

TEST_P(ConsoleDriverTest, WritesTheOutcomeAndExitsWithZero) {
    const DriverCase &row = std::get<0>(GetParam());
    // A copy, because the parameter is const and shared, while DeliveredBy changes the script it
    // is called on.
    Script script = row.script;
    script.DeliveredBy(std::get<1>(GetParam()));
    fake::ScopedFake fake(script);
    StdoutCapture capture;
    int status = wmain(0, nullptr, nullptr);
    std::string console = capture.finish();

    // The exit status is zero for failed exchanges too, so only the console text tells the
    // outcomes apart.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console, row.console);
    fake::Journal journal = fake::Snapshot();
    // The streamed part is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(journal.violations.empty()) << journal.violations.front();
    EXPECT_EQ(journal.eventsCreated, 1);
    EXPECT_EQ(journal.eventsClosed, 1);
    // Auto-reset and not signalled: the one set by the completion releases the one wait.
    ASSERT_EQ(journal.events.size(), 1u);
    EXPECT_EQ(journal.events[0].manualReset, FALSE);
    EXPECT_EQ(journal.events[0].initialState, FALSE);
    // Stops the test here if the journal is too short for the fixed indexes 1 and 2 below. Those
    // indexes also pin the order: the option is set before the URL is cracked.
    ASSERT_GE(journal.calls.size(), 3u);
    const fake::CallRecord &crack = journal.calls[2];
    EXPECT_EQ(crack.call, Call::CrackUrl);
    EXPECT_EQ(crack.text, L"http://www.example.com");
    const fake::CallRecord &option = journal.calls[1];
    EXPECT_EQ(option.call, Call::SetOption);
    EXPECT_EQ(option.optionValue, 180000u);
    // Everything opened is closed by the time wmain returns, the session included.
    EXPECT_EQ(journal.closed.back(), journal.session);
}

// Nine rows under two delivery modes make 18 tests, each named after its row and mode, so a
// failure shows whether nested or engine-thread delivery caused it.
INSTANTIATE_TEST_SUITE_P(Outcomes, ConsoleDriverTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(Delivery::Nested,
                                                              Delivery::EngineThread)),
                         [](const ::testing::TestParamInfo<ConsoleDriverTest::ParamType> &info) {
                             return std::get<0>(info.param).name + "_" +
                                    fake::DeliveryName(std::get<1>(info.param));
                         });

TEST(ConsoleDriverEventTest, MissingEventIsReportedAndNothingStarts) {
    Script script;
    script.createEventError = ERROR_NOT_ENOUGH_MEMORY;
    fake::ScopedFake fake(script);
    StdoutCapture capture;
    int status = wmain(0, nullptr, nullptr);
    std::string console = capture.finish();

    EXPECT_EQ(status, 0);
    // ERROR_NOT_ENOUGH_MEMORY is 8, which is the number in the text. The empty journal below shows
    // that the event is created before the first journalled call, so a failure there leaves no
    // session to close.
    EXPECT_EQ(console, "CreateEventW failed with error 8");
    EXPECT_TRUE(fake::Snapshot().calls.empty());
}

}  // namespace
}  // namespace tavrel::test
