// How a request's body is handed over in data reports, and how far its transfer may run ahead of
// the reader: the one owner of the report target, the bounded wait for the rest of a body, and
// the transfer's pause and resume. The request asks it, under the request's lock (it has no lock
// of its own), and it reads no clock: every time point is handed in.
//
// The target. A reader that reallocates its whole body on every read must still copy O(body) in
// total, so a report waits until the bytes waiting reach the plain target, the larger of 64 KiB
// and the bytes already handed over (never more than 1 GiB), or until the body has ended or
// failed.
//
// The hold: when the final head gave the body's length, a data query whose plain target is
// reached may wait for the rest of the body (within the 1 GiB bound), so that such a reader
// copies a fast body once instead of once per doubling; but for kHoldBound at most, counted from
// the moment its plain target was reached, and not past the body's end or failure. Then the plain
// target holds for that report. The hold changes only the size of the batches, never the bytes:
// each report announces bytes that are waiting.
//
// Contracts, enforced here and nowhere else:
// - No report is larger than the target in force. Outside a hold a report is thus no larger than
//   the body handed over before it, once that is 64 KiB: a reader that allocates the chunk and
//   then the grown body finds each new chunk fits where its previous body and chunk were, and an
//   allocator that keeps freed arrays for reuse serves every later read from them. A held report
//   is the rest of the body, at most 1 GiB.
// - The pause bound is the target in force, not a number of its own: the transfer is refused
//   bytes once the bytes waiting reach the target, and may go on as soon as they are fewer. A
//   lower bound would leave a query waiting for bytes that the transfer does not take; a higher
//   one would let the engine hold more than one report. The bytes waiting thus stay below the
//   target plus one write of libcurl's: the engine's memory bound for a request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "tavrel/posix/winhttp.h"

namespace tavrel::winhttp {

constexpr uint64_t kMaximumReport = uint64_t{1} << 30;
constexpr std::chrono::milliseconds kHoldBound{100};

// What the transfer says of the body beyond the bytes waiting.
enum class BodySupply {
    Arriving,  // more may come
    Ended,     // complete
    Failed,    // failed; the bytes that came before the failure are handed over first
};

// The answer to a pending data query.
struct QueryAnswer {
    enum class Kind {
        Wait,     // not yet: the target is not reached and the body still arrives
        Bytes,    // DATA_AVAILABLE with `count` bytes (more than 0)
        End,      // DATA_AVAILABLE with 0: the body is complete and every byte handed over
        Failure,  // REQUEST_ERROR: the body failed and every byte before it was handed over
    };
    Kind kind = Kind::Wait;
    DWORD count = 0;
};

class ReportFlow {
  public:
    using Clock = std::chrono::steady_clock;

    // The final head is in; `length` is its body's length when it gives one.
    void bodyStarts(std::optional<uint64_t> length) { bodyLength_ = length; }

    // The answer to the pending data query, with `waiting` bytes not yet handed over. Begins the
    // hold when the plain target is reached while a larger batch of a body of known length is to
    // come; any answer ends it. `byCall`: the query was just taken (on the caller's thread), so
    // the hold it begins must be made known to the transfer's thread (wantsResume).
    QueryAnswer answerQuery(size_t waiting, BodySupply supply, Clock::time_point now, bool byCall);
    // Whether the transfer must pause instead of adding bytes to the `waiting` ones; the pause
    // lasts until resumed().
    bool mustPause(size_t waiting, Clock::time_point now);
    // A read handed `n` bytes over.
    void handedOver(size_t n) { handedOver_ += n; }
    // Whether the transfer must be looked at again after a call (TransferCommands::resume): a
    // paused transfer may go on, or the call began a hold whose end is still to be timed on the
    // transfer's thread. Asking clears the second.
    bool wantsResume(size_t waiting, Clock::time_point now);
    // The paused transfer goes on; true when it was paused.
    bool resumed();
    bool paused() const { return paused_; }
    // When the pending query's hold ends; none while no query is held.
    std::optional<Clock::time_point> holdDue() const { return holdUntil_; }
    bool holdOver(Clock::time_point now) const { return holdUntil_ && now >= *holdUntil_; }

  private:
    uint64_t plainTarget() const;
    uint64_t heldTarget() const;
    // The held target while a hold lasts, the plain one otherwise.
    uint64_t target(Clock::time_point now) const;

    std::optional<uint64_t> bodyLength_;  // as the final head gives it
    uint64_t handedOver_ = 0;             // body bytes copied to the caller so far
    std::optional<Clock::time_point> holdUntil_;
    bool holdBegunByCall_ = false;  // set by answerQuery, cleared by wantsResume
    bool paused_ = false;           // set by mustPause, cleared by resumed
};

}  // namespace tavrel::winhttp
