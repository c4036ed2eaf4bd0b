// How much DATA_AVAILABLE reports at once. A reader that reallocates its whole body on every
// read must still copy O(body) in total, so a report waits until the bytes buffered reach the
// target, the larger of 64 KiB and the bytes already handed over (never more than 1 GiB), or
// until the body has ended or failed. The target also bounds the engine's buffer: while it is
// reached and nobody reads, the transfer pauses.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tavrel::standin {

constexpr uint64_t kMaximumBatch = uint64_t{1} << 30;

inline uint64_t batchTarget(uint64_t handedOver) {
    return std::min(kMaximumBatch, std::max(uint64_t{64 * 1024}, handedOver));
}

}  // namespace tavrel::standin
