// The flow control of a body's data reports on its own: what a pending query is answered with,
// the bounded wait for the rest of a body of known length, and the two contracts that tie the
// transfer's pause to the reports (the pause bound is the target in force; no report is larger
// than that target, so none outside a hold is larger than the body handed over before it).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

#include "winhttp/report_flow.h"

namespace tavrel::test {
namespace {

using winhttp::BodySupply;
using winhttp::kHoldBound;
using winhttp::QueryAnswer;
using winhttp::ReportFlow;
using Kind = QueryAnswer::Kind;
using namespace std::chrono_literals;

constexpr uint64_t KiB = 1024;
const ReportFlow::Clock::time_point kStart{std::chrono::hours(1)};

ReportFlow flowAfter(std::optional<uint64_t> length, uint64_t handedOver) {
    ReportFlow flow;
    flow.bodyStarts(length);
    flow.handedOver(handedOver);
    return flow;
}

struct AnswerCase {
    const char *name;
    std::optional<uint64_t> length;
    uint64_t handedOver;
    uint64_t waiting;
    BodySupply supply;
    Kind kind;
    DWORD count;
};

void PrintTo(const AnswerCase &c, std::ostream *os) {
    *os << c.name;
}

class QueryAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(QueryAnswers, AnswerThePendingQuery) {
    const AnswerCase &c = GetParam();
    ReportFlow flow = flowAfter(c.length, c.handedOver);
    const QueryAnswer answer = flow.answerQuery(c.waiting, c.supply, kStart, false);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.count, c.count);
}

constexpr auto kArriving = BodySupply::Arriving;
constexpr auto kEnded = BodySupply::Ended;
constexpr auto kFailed = BodySupply::Failed;

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryAnswers,
    ::testing::Values(
        AnswerCase{"NothingYet", std::nullopt, 0, 0, kArriving, Kind::Wait, 0},
        AnswerCase{"BelowTheFirstTarget", std::nullopt, 0, 64 * KiB - 1, kArriving, Kind::Wait, 0},
        AnswerCase{"TheFirstTarget", std::nullopt, 0, 64 * KiB, kArriving, Kind::Bytes, 64 * KiB},
        AnswerCase{"NeverMoreThanTheTarget", std::nullopt, 0, 900 * KiB, kArriving, Kind::Bytes,
                   64 * KiB},
        AnswerCase{"TheTargetGrowsWithTheBody", std::nullopt, 1024 * KiB, 3072 * KiB, kArriving,
                   Kind::Bytes, 1024 * KiB},
        AnswerCase{"BelowAGrownTarget", std::nullopt, 1024 * KiB, 1023 * KiB, kArriving, Kind::Wait,
                   0},
        // Held only for bytes to come: what is waiting already goes in plain batches.
        AnswerCase{"AKnownBodyAlreadyWaiting", 1024 * KiB, 0, 1024 * KiB, kArriving, Kind::Bytes,
                   64 * KiB},
        AnswerCase{"AKnownBodyHeldForItsRest", 1024 * KiB, 0, 64 * KiB, kArriving, Kind::Wait, 0},
        AnswerCase{"AKnownBodySmallerThanTheTarget", 10, 0, 10, kArriving, Kind::Wait, 0},
        AnswerCase{"EndedWithBytesLeft", std::nullopt, 0, 10, kEnded, Kind::Bytes, 10},
        AnswerCase{"EndedWithMoreThanTheTarget", 900 * KiB, 0, 900 * KiB - 1, kEnded, Kind::Bytes,
                   64 * KiB},
        AnswerCase{"EndedAndEverythingHandedOver", std::nullopt, 5, 0, kEnded, Kind::End, 0},
        AnswerCase{"BytesBeforeAFailureFirst", 100, 0, 5, kFailed, Kind::Bytes, 5},
        AnswerCase{"ThenTheFailure", 100, 5, 0, kFailed, Kind::Failure, 0},
        AnswerCase{"NoReportOverAGibibyte", std::nullopt, 4096 * 1024 * KiB, 4096 * 1024 * KiB,
                   kArriving, Kind::Bytes, 1024 * 1024 * KiB}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

TEST(Hold, WaitsForTheRestForTheBoundAtMostThenReportsThePlainTarget) {
    ReportFlow flow = flowAfter(1024 * KiB, 0);
    EXPECT_EQ(flow.answerQuery(64 * KiB, kArriving, kStart, false).kind, Kind::Wait);
    EXPECT_EQ(flow.holdDue(), kStart + kHoldBound);
    EXPECT_EQ(flow.answerQuery(500 * KiB, kArriving, kStart + kHoldBound - 1ms, false).kind,
              Kind::Wait);
    EXPECT_FALSE(flow.holdOver(kStart + kHoldBound - 1ms));
    EXPECT_TRUE(flow.holdOver(kStart + kHoldBound));
    const QueryAnswer late = flow.answerQuery(500 * KiB, kArriving, kStart + kHoldBound, false);
    EXPECT_EQ(late.kind, Kind::Bytes);
    EXPECT_EQ(late.count, 64 * KiB);
    EXPECT_EQ(flow.holdDue(), std::nullopt) << "a report ends the hold";
}

TEST(Hold, TheBodysEndEndsItAtOnce) {
    ReportFlow flow = flowAfter(1024 * KiB, 0);
    EXPECT_EQ(flow.answerQuery(64 * KiB, kArriving, kStart, false).kind, Kind::Wait);
    const QueryAnswer answer = flow.answerQuery(70 * KiB, kFailed, kStart + 1ms, false);
    EXPECT_EQ(answer.kind, Kind::Bytes);
    EXPECT_EQ(answer.count, 64 * KiB);
    EXPECT_EQ(flow.holdDue(), std::nullopt);
}

// The states a body's flow can be in when bytes are offered: plain targets, small and grown, and
// a hold (the held target being the rest of a body of known length).
struct FlowState {
    const char *name;
    std::optional<uint64_t> length;
    uint64_t handedOver;
    bool holding;     // a query waits for the rest of the body
    uint64_t target;  // the target in force
};

void PrintTo(const FlowState &s, std::ostream *os) {
    *os << s.name;
}

class TargetInForce : public ::testing::TestWithParam<FlowState> {
  protected:
    ReportFlow flow() const {
        const FlowState &s = GetParam();
        ReportFlow flow = flowAfter(s.length, s.handedOver);
        if (s.holding) {
            EXPECT_EQ(flow.answerQuery(s.handedOver > 64 * KiB ? s.handedOver : 64 * KiB, kArriving,
                                       kStart, false)
                          .kind,
                      Kind::Wait);
        }
        return flow;
    }
};

// A bound below the target would leave a query waiting for bytes the transfer does not take; a
// bound above it would let the engine hold more than one report.
TEST_P(TargetInForce, ThePauseBoundIsTheTargetAndTheReportIsReachedThere) {
    const uint64_t target = GetParam().target;
    {
        ReportFlow f = flow();
        EXPECT_FALSE(f.mustPause(target - 1, kStart)) << "paused below the target";
        EXPECT_FALSE(f.paused());
        EXPECT_TRUE(f.mustPause(target, kStart)) << "took bytes beyond the target";
        EXPECT_TRUE(f.paused());
    }
    {
        ReportFlow f = flow();
        const QueryAnswer atBound = f.answerQuery(target, kArriving, kStart, false);
        EXPECT_EQ(atBound.kind, Kind::Bytes) << "the report is out of reach of the pause bound";
        EXPECT_EQ(atBound.count, target);
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, TargetInForce,
    ::testing::Values(
        FlowState{"First", std::nullopt, 0, false, 64 * KiB},
        FlowState{"Grown", std::nullopt, 3000 * KiB, false, 3000 * KiB},
        FlowState{"KnownLengthItsRestBelowTheTarget", 150 * KiB, 100 * KiB, false, 100 * KiB},
        FlowState{"Held", 1024 * KiB, 0, true, 1024 * KiB},
        FlowState{"HeldAfterSomeReads", 1024 * KiB, 100 * KiB, true, 924 * KiB},
        FlowState{"HeldAtTheGibibyte", 4096 * 1024 * KiB, 0, true, 1024 * 1024 * KiB}),
    [](const ::testing::TestParamInfo<FlowState> &info) { return std::string(info.param.name); });

// A reader that reads whatever is reported, of a body of unknown length with far more waiting
// each time than any target: no report is larger than the body handed over before it (64 KiB at
// first), and the reports grow to the 1 GiB bound.
TEST(Reports, NoneIsLargerThanTheBodyHandedOverBeforeIt) {
    ReportFlow flow = flowAfter(std::nullopt, 0);
    uint64_t handedOver = 0;
    DWORD last = 0;
    for (int report = 0; report < 20; ++report) {
        const QueryAnswer answer = flow.answerQuery(2 * KiB * KiB * KiB, kArriving, kStart, false);
        ASSERT_EQ(answer.kind, Kind::Bytes);
        EXPECT_LE(answer.count, std::max(64 * KiB, handedOver)) << "after " << handedOver;
        flow.handedOver(answer.count);
        handedOver += answer.count;
        last = answer.count;
    }
    EXPECT_EQ(last, winhttp::kMaximumReport);
}

TEST(Resume, ARoomMakingReadAndAHoldBegunByACallWantTheTransferLookedAt) {
    ReportFlow flow = flowAfter(std::nullopt, 0);
    EXPECT_FALSE(flow.wantsResume(0, kStart));
    ASSERT_TRUE(flow.mustPause(64 * KiB, kStart));
    EXPECT_FALSE(flow.wantsResume(64 * KiB, kStart)) << "no room made yet";
    flow.handedOver(64 * KiB);
    EXPECT_TRUE(flow.wantsResume(0, kStart));
    EXPECT_TRUE(flow.resumed());
    EXPECT_FALSE(flow.resumed());
    EXPECT_FALSE(flow.wantsResume(0, kStart));

    ReportFlow held = flowAfter(1024 * KiB, 0);
    ASSERT_EQ(held.answerQuery(64 * KiB, kArriving, kStart, true).kind, Kind::Wait);
    EXPECT_TRUE(held.wantsResume(64 * KiB, kStart)) << "the hold's end is timed by nobody";
    EXPECT_FALSE(held.wantsResume(64 * KiB, kStart)) << "asked once";

    ReportFlow heldByNews = flowAfter(1024 * KiB, 0);
    ASSERT_EQ(heldByNews.answerQuery(64 * KiB, kArriving, kStart, false).kind, Kind::Wait);
    EXPECT_FALSE(heldByNews.wantsResume(64 * KiB, kStart))
        << "the transfer's thread times it itself";
}

}  // namespace
}  // namespace tavrel::test
