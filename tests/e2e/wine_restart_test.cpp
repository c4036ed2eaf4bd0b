// Which runs under Wine the end-to-end harness starts once more: only those that Wine ended
// before the program printed anything (wine/lost_wine_server.h). A run that the program ended,
// failed or not, is its outcome, whatever Wine printed beside it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/process_runner.h"
#include "wine/lost_wine_server.h"

namespace tavrel::test {
namespace {

const std::string kLost = "wine client error:4c: read: Connection reset by peer";

struct RestartRow {
    std::string name;
    ProcessResult run;
    std::string
        restartFor;  // the line the run is restarted (or judged) for; empty: checked as it is
};

ProcessResult Ended(int status, std::string out, std::string err) {
    ProcessResult result;
    result.started = true;
    result.exited = true;
    result.exitStatus = status;
    result.out = std::move(out);
    result.err = std::move(err);
    return result;
}

ProcessResult Signalled(std::string err) {
    ProcessResult result = Ended(-1, "", std::move(err));
    result.exited = false;
    result.terminatingSignal = 6;
    return result;
}

ProcessResult TimedOut(std::string err) {
    ProcessResult result = Signalled(std::move(err));
    result.timedOut = true;
    return result;
}

std::vector<RestartRow> Rows() {
    return {
        {"LostServerAloneIsRestarted", Ended(1, "", kLost + "\n"), kLost},
        {"LostServerTwiceNamesTheFirst",
         Ended(1, "", kLost + "\r\n\nwine client error:0: write: Bad file descriptor\n"), kLost},
        {"LostServerEndingTheProcessIsRestarted", Signalled(kLost + "\n"), kLost},
        {"ProgramOutputBesideALostServerIsChecked",
         Ended(1, "WinHttpReadData: Error 8 encountered.", kLost + "\n"), ""},
        {"ExhaustedAddressSpaceIsChecked",
         Ended(1, "", "libgcc_s.so.1 must be installed for pthread_exit to work\n" + kLost + "\n"),
         ""},
        {"SuccessBesideALostServerIsChecked", Ended(0, "", kLost + "\n"), ""},
        {"RunStoppedAtItsBoundIsChecked", TimedOut(kLost + "\n"), ""},
        {"SilentFailureIsChecked", Ended(1, "", ""), ""},
        {"OtherWineFailureIsChecked", Ended(5, "", "wine: Unhandled page fault on write access\n"),
         ""},
    };
}

void PrintTo(const RestartRow &row, std::ostream *os) {
    *os << row.name;
}

class WineRestart : public testing::TestWithParam<RestartRow> {};

TEST_P(WineRestart, OnlyWhenTheProgramLeftNoOutcome) {
    EXPECT_EQ(wineServerLostBeforeAnyOutput(GetParam().run), GetParam().restartFor);
}

INSTANTIATE_TEST_SUITE_P(Runs, WineRestart, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<RestartRow> &info) {
                             return info.param.name;
                         });

// Which completed runs are judged by what the program printed although Wine printed beside it:
// only those that ended with status 0 and hold nothing on standard error but Wine's lost link.
std::vector<RestartRow> JudgedRows() {
    return {
        {"LostServerAfterSuccessIsJudgedByTheOutput", Ended(0, "hellohello", kLost + "\n"), kLost},
        {"LostServerTwiceAfterSuccessNamesTheFirst",
         Ended(0, "hellohello", kLost + "\r\n\nwine client error:0: write: Bad file descriptor\n"),
         kLost},
        {"CleanSuccessIsCheckedAsItIs", Ended(0, "hellohello", ""), ""},
        {"OtherLineBesideALostServerIsChecked",
         Ended(0, "hellohello", kLost + "\ntavrel: standard output: No space left on device\n"),
         ""},
        {"FailureBesideALostServerIsChecked", Ended(1, "hellohello", kLost + "\n"), ""},
        {"LostServerEndingTheProcessIsChecked", Signalled(kLost + "\n"), ""},
        {"RunStoppedAtItsBoundIsChecked", TimedOut(kLost + "\n"), ""},
    };
}

class WineJudged : public testing::TestWithParam<RestartRow> {};

TEST_P(WineJudged, OnlyWhenTheProgramCompleted) {
    EXPECT_EQ(wineServerLostAfterSuccess(GetParam().run), GetParam().restartFor);
}

INSTANTIATE_TEST_SUITE_P(Runs, WineJudged, testing::ValuesIn(JudgedRows()),
                         [](const testing::TestParamInfo<RestartRow> &info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace tavrel::test
