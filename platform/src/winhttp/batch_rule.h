// How much DATA_AVAILABLE reports at once. A reader that reallocates its whole body on every
// read must still copy O(body) in total, so a report waits until the bytes buffered reach the
// target, the larger of 64 KiB and the bytes already handed over (never more than 1 GiB), or
// until the body has ended or failed. The target also bounds the engine's buffer: while it is
// reached and nobody reads, the transfer pauses.
//
// The hold: when the final head gave the body's length, a data query whose plain target is
// reached may wait for the rest of the body (within the 1 GiB bound), so that such a reader
// copies a fast body once instead of once per doubling; but for kHoldBound at most, counted
// from the moment its plain target was reached, and not past the body's end or failure. Then
// the plain target holds for that report. The hold changes only the size of the batches, never
// the bytes: each report announces bytes that are buffered.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace tavrel::standin {

constexpr uint64_t kMaximumBatch = uint64_t{1} << 30;
constexpr std::chrono::milliseconds kHoldBound{100};

inline uint64_t batchTarget(uint64_t handedOver) {
    return std::min(kMaximumBatch, std::max(uint64_t{64 * 1024}, handedOver));
}

// The target while a hold lasts: the rest of a body of known length, the plain one otherwise.
inline uint64_t heldBatchTarget(uint64_t handedOver, std::optional<uint64_t> bodyLength) {
    const uint64_t rest = bodyLength && *bodyLength > handedOver ? *bodyLength - handedOver : 0;
    return std::max(batchTarget(handedOver), std::min(kMaximumBatch, rest));
}

}  // namespace tavrel::standin
