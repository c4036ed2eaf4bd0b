// How much DATA_AVAILABLE reports at once. A reader that reallocates its whole body on every
// read must still copy only O(body) in total, so the batches grow with what was handed over:
// a report waits until the bytes buffered reach the larger of 64 KiB and the bytes already
// handed over (the plain target), or until the body has ended (or failed). While the bytes
// buffered reach the bound below and nobody reads, the transfer is paused, which also bounds
// the engine's buffer.
//
// Larger batches while the body keeps arriving: when the response gave the body's length, a
// report waits for the rest of the body (within the 1 GiB bound) as long as its bytes keep
// coming, so such a reader copies the body once instead of once per doubling. Bytes keep coming
// until the engine, having just read what the connection had, has seen none for
// kArrivalPause; from then until the next byte, the plain target holds, so a body whose bytes
// stop arriving still has what arrived reported as the plain rule reports it. Whether a pause
// was seen changes only the size of the batches, never the bytes: each report announces bytes
// that are buffered, and a read copies what was announced.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace tavrel::standin {

constexpr uint64_t kMinimumBatch = 64 * 1024;
constexpr uint64_t kMaximumBatch = uint64_t{1} << 30;  // never report more than 1 GiB at once
constexpr std::chrono::milliseconds kArrivalPause{20};

// The plain target.
inline uint64_t batchTarget(uint64_t handedOver) {
    return std::min(kMaximumBatch, std::max(kMinimumBatch, handedOver));
}

// The target while the body keeps arriving, and the bound of the engine's buffer: the rest of
// a body of known length, the plain target for any other.
inline uint64_t arrivingBatchTarget(uint64_t handedOver, std::optional<uint64_t> bodyLength) {
    const uint64_t plain = batchTarget(handedOver);
    if (!bodyLength || *bodyLength <= handedOver) {
        return plain;
    }
    return std::min(kMaximumBatch, std::max(plain, *bodyLength - handedOver));
}

// What one report announces: the target, even when a little more has arrived (libcurl hands
// bytes over in pieces, so the buffer overshoots the target by up to one piece). Exact batches
// keep each plain read no larger than the body handed over before it, so a reader whose every
// read allocates the chunk and then the grown body finds each new chunk fits the memory its
// previous body and chunk just left. The bytes beyond wait for the next report.
inline uint32_t reportableCount(uint64_t buffered, uint64_t target) {
    return static_cast<uint32_t>(std::min(target, buffered));
}

}  // namespace tavrel::standin
