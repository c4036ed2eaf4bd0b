/*
 * Sizes data reports and times the transfer's pauses from one target, computed from the bytes
 * handed over, the body's length and any hold in progress. answerQuery begins and ends holds;
 * mustPause and wantsResume compare the waiting bytes with that same target, so a hold also raises
 * the point at which the transfer pauses. The pause itself lasts through wantsResume and falls in
 * resumed().
 */
#include "winhttp/report_flow.h"

#include <algorithm>
#include <utility>

namespace tavrel::winhttp {

uint64_t ReportFlow::plainTarget() const {
    return std::min(kMaximumReport, std::max(uint64_t{64 * 1024}, handedOver_));
}

// The rest of a body of known length, the plain target when that is more.
uint64_t ReportFlow::heldTarget() const {
    const uint64_t rest =
        bodyLength_ && *bodyLength_ > handedOver_ ? *bodyLength_ - handedOver_ : 0;
    return std::max(plainTarget(), std::min(kMaximumReport, rest));
}

uint64_t ReportFlow::target(Clock::time_point now) const {
    return holdUntil_ && now < *holdUntil_ ? heldTarget() : plainTarget();
}

QueryAnswer ReportFlow::answerQuery(size_t waiting, BodySupply supply, Clock::time_point now,
                                    bool byCall) {
    const bool arriving = supply == BodySupply::Arriving;
    // An expired hold stays set until an answer resets it, so its 100 ms cannot start over for the
    // same query. With 1 MiB of 10 MiB handed over, a hold begins once 1 MiB waits and aims for 9
    // MiB.
    if (!holdUntil_ && arriving && waiting >= plainTarget() && waiting < heldTarget()) {
        holdUntil_ = now + kHoldBound;
        holdBegunByCall_ = byCall;
    }
    const uint64_t inForce = arriving ? target(now) : plainTarget();
    QueryAnswer answer;
    if (waiting > 0 && (waiting >= inForce || !arriving)) {
        answer.kind = QueryAnswer::Kind::Bytes;
        answer.count = static_cast<DWORD>(std::min<uint64_t>(inForce, waiting));
    } else if (waiting == 0 && supply == BodySupply::Ended) {
        answer.kind = QueryAnswer::Kind::End;
    } else if (waiting == 0 && supply == BodySupply::Failed) {
        answer.kind = QueryAnswer::Kind::Failure;
    } else {
        return answer;  // Wait: the hold, if any, goes on
    }
    holdUntil_.reset();
    return answer;
}

bool ReportFlow::mustPause(size_t waiting, Clock::time_point now) {
    if (waiting < target(now)) {
        return false;
    }
    paused_ = true;
    return true;
}

bool ReportFlow::wantsResume(size_t waiting, Clock::time_point now) {
    const bool room = paused_ && waiting < target(now);
    // The exchange stands first so that the short circuit cannot skip clearing the flag.
    return std::exchange(holdBegunByCall_, false) || room;
}

bool ReportFlow::resumed() {
    return std::exchange(paused_, false);
}

}  // namespace tavrel::winhttp
