// How much DATA_AVAILABLE reports at once. A reader that reallocates its whole body on every
// read must still copy only O(body) in total, so the batches grow with what was handed over:
// a report waits until the bytes buffered reach the larger of 64 KiB and the bytes already
// handed over, or until the body has ended (or failed). While that target is reached and nobody
// reads, the transfer is paused, which also bounds the engine's buffer.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tavrel::standin {

constexpr uint64_t kMinimumBatch = 64 * 1024;
constexpr uint64_t kMaximumBatch = uint64_t{1} << 30;  // never report more than 1 GiB at once

inline uint64_t batchTarget(uint64_t handedOver) {
    return std::min(kMaximumBatch, std::max(kMinimumBatch, handedOver));
}

// What one report announces: the batch target, even when a little more has arrived (libcurl
// hands bytes over in pieces, so the buffer overshoots the target by up to one piece). Exact
// batches keep each read no larger than the body handed over before it, so a reader whose
// every read allocates the chunk and then the grown body finds each new chunk fits the memory
// its previous body and chunk just left. The bytes beyond wait for the next report.
inline uint32_t reportableCount(uint64_t buffered, uint64_t handedOver) {
    return static_cast<uint32_t>(std::min(batchTarget(handedOver), buffered));
}

}  // namespace tavrel::standin
