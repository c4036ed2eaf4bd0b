/*
 * Serves large blocks from a fixed set of address ranges, one block to a slot, and answers null
 * for whatever the caller must take elsewhere. An allocation picks a free slot, makes its range
 * long enough, commits the missing pages and only then marks it in use; freeing finds the slot by
 * address and either keeps its pages for reuse or, after retirement, gives the range back. Slot
 * state changes only under the exclusive lock. Address lookups take no lock, so the order in which
 * a range's base and size are stored matters throughout.
 */
#include "allocator/windows/large_block_slots.h"

namespace tavrel::allocator {

namespace {

// Holds an SRWLOCK exclusively for its scope.
class ExclusiveLock {
  public:
    explicit ExclusiveLock(SRWLOCK &lock) noexcept : lock_(lock) {
        AcquireSRWLockExclusive(&lock_);
    }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;

  private:
    SRWLOCK &lock_;
};

class SharedLock {
  public:
    explicit SharedLock(SRWLOCK &lock) noexcept : lock_(lock) { AcquireSRWLockShared(&lock_); }
    ~SharedLock() { ReleaseSRWLockShared(&lock_); }
    SharedLock(const SharedLock &) = delete;
    SharedLock &operator=(const SharedLock &) = delete;

  private:
    SRWLOCK &lock_;
};

// Relies on the page size being a power of two: 4096 stays 4096, 4097 becomes 8192. The sum would
// wrap near SIZE_MAX, but allocate has bounded the size by then.
size_t roundUpToPage(size_t bytes) {
    return (bytes + LargeBlockSlots::kPageBytes - 1) & ~(LargeBlockSlots::kPageBytes - 1);
}

}  // namespace

void *LargeBlockSlots::allocate(size_t bytes) noexcept {
    if (bytes < layout_.smallestBlockBytes) {
        return nullptr;
    }
    // Tested before the lock is taken, because retire acquires the same lock and an SRWLOCK cannot
    // be acquired recursively.
    if (bytes > largestBlockBytes()) {
        retire();
        return nullptr;
    }
    ExclusiveLock hold(lock_);
    if (retired_) {
        return nullptr;
    }
    // The free slot with the most memory committed: at most one has any. Of free slots without,
    // the first, so that the slots with ranges stay the first ones.
    size_t chosen = kMaxSlots;
    for (size_t i = 0; i < layout_.slotCount; ++i) {
        if (!slots_[i].inUse &&
            (chosen == kMaxSlots || slots_[i].committedBytes > slots_[chosen].committedBytes)) {
            chosen = i;
        }
    }
    if (chosen == kMaxSlots) {
        return nullptr;
    }
    // For slot 1 and 262144 bytes, the block ends at 4160 + 262144 = 266304, so 66 pages or 270336
    // bytes are needed. This never exceeds slotBytes, itself a multiple of the page.
    const size_t needed = roundUpToPage(blockOffset(chosen) + bytes);
    if (!ensureRange(chosen, needed)) {
        return nullptr;
    }
    Slot &slot = slots_[chosen];
    // Read only after ensureRange, which may have moved the slot and reset its count to 0. Only
    // the missing tail is committed; if that fails, the slot stays free with its earlier pages and
    // range.
    if (slot.committedBytes < needed) {
        if (!memory_->commit(slotStart(chosen) + slot.committedBytes,
                             needed - slot.committedBytes)) {
            return nullptr;
        }
        slot.committedBytes = needed;
    }
    slot.inUse = true;
    slot.blockEnd = blockOffset(chosen) + bytes;
    return slotStart(chosen) + blockOffset(chosen);
}

bool LargeBlockSlots::free(void *block) noexcept {
    // Looked up without the lock, so heap pointers never wait for it. The index stays valid
    // because the range of a slot in use is neither moved nor released.
    const size_t index = slotOf(block);
    if (index == kMaxSlots) {
        return false;
    }
    ExclusiveLock hold(lock_);
    slots_[index].inUse = false;
    if (retired_) {
        releaseRange(index);
    } else {
        keepOnlyLargestFreeSlotCommitted(index);
    }
    return true;
}

bool LargeBlockSlots::owns(const void *block) const noexcept {
    return slotOf(block) != kMaxSlots;
}

bool LargeBlockSlots::retire() noexcept {
    ExclusiveLock hold(lock_);
    retired_ = true;
    bool released = false;
    for (size_t i = 0; i < layout_.slotCount; ++i) {
        // A slot without a range has nothing to give back, which also makes repeated calls
        // harmless.
        if (slotStart(i) == nullptr) {
            continue;
        }
        if (!slots_[i].inUse) {
            releaseRange(i);
            released = true;
        } else {
            // The trim stands first so that an earlier success cannot short-circuit it away.
            released = trimToBlock(i) || released;
        }
    }
    return released;
}

size_t LargeBlockSlots::largestBlockBytes() const noexcept {
    if (layout_.slotCount == 0) {
        return 0;
    }
    // The last slot has the largest stagger, so what fits there fits in every slot: with four
    // slots it loses 3 * 4160 = 12480 bytes.
    const size_t lastOffset = blockOffset(layout_.slotCount - 1);
    return layout_.slotBytes > lastOffset ? layout_.slotBytes - lastOffset : 0;
}

size_t LargeBlockSlots::committedBytes() const noexcept {
    SharedLock hold(lock_);
    size_t total = 0;
    for (size_t i = 0; i < layout_.slotCount; ++i) {
        total += slots_[i].committedBytes;
    }
    return total;
}

size_t LargeBlockSlots::blocksInUse() const noexcept {
    SharedLock hold(lock_);
    size_t count = 0;
    for (size_t i = 0; i < layout_.slotCount; ++i) {
        count += slots_[i].inUse ? 1 : 0;
    }
    return count;
}

bool LargeBlockSlots::ensureRange(size_t index, size_t needed) noexcept {
    char *start = slotStart(index);
    const size_t held = rangeBytes_[index].load(std::memory_order_relaxed);
    if (start != nullptr && held >= needed) {
        return true;
    }
    // A quarter more than the block needs, so that a growing body's slot grows or moves once for
    // every quarter it grows by, not for every granule.
    const size_t granule = memory_->granuleBytes();
    // With 1 MiB granules, a need of 5 MiB becomes 6.25 and then 7 MiB. The outer remainder keeps
    // an exact multiple from gaining a granule, and the cap at slotBytes still covers the need.
    const size_t ahead = needed + needed / 4;
    const size_t rounded = ahead + (granule - ahead % granule) % granule;
    const size_t wanted = rounded < layout_.slotBytes ? rounded : layout_.slotBytes;
    if (start != nullptr) {
        if (memory_->extend(start, held, wanted)) {
            rangeBytes_[index].store(wanted, std::memory_order_release);
            return true;
        }
        // The addresses that follow are taken: the slot moves, without its pages.
        releaseRange(index);
    }
    if (reservationRefused_) {
        return false;
    }
    void *range = memory_->reserve(wanted);
    reservationRefused_ = range == nullptr;
    // The size is stored before the base, so a lookup that sees the new base also sees its size.
    rangeBytes_[index].store(range != nullptr ? wanted : 0, std::memory_order_relaxed);
    bases_[index].store(static_cast<char *>(range), std::memory_order_release);
    return range != nullptr;
}

// The slot must have a range and no live block. The old size stays behind, ignored while the base
// is null; the committed count must return to 0, or a later range would be taken as already
// committed.
void LargeBlockSlots::releaseRange(size_t index) noexcept {
    char *start = slotStart(index);
    const size_t rangeBytes = rangeBytes_[index].load(std::memory_order_relaxed);
    bases_[index].store(nullptr, std::memory_order_seq_cst);
    if (slots_[index].committedBytes != 0) {
        memory_->decommit(start, slots_[index].committedBytes);
        slots_[index].committedBytes = 0;
    }
    memory_->release(start, rangeBytes);
}

bool LargeBlockSlots::trimToBlock(size_t index) noexcept {
    Slot &slot = slots_[index];
    char *start = slotStart(index);
    const size_t kept = roundUpToPage(slot.blockEnd);
    if (slot.committedBytes > kept) {
        memory_->decommit(start + kept, slot.committedBytes - kept);
        slot.committedBytes = kept;
    }
    const size_t before = rangeBytes_[index].load(std::memory_order_relaxed);
    if (kept >= before) {
        return false;
    }
    // Owns must stop taking addresses beyond the block for the slot's before the system can
    // hand them to the heap.
    rangeBytes_[index].store(kept, std::memory_order_seq_cst);
    const size_t after = memory_->trim(start, before, kept);
    // The memory may keep more than asked, so the size it reports is recorded for the later
    // release. Meanwhile the smaller size still covers the whole live block.
    rangeBytes_[index].store(after, std::memory_order_release);
    return after < before;
}

// Expects the freed slot to be marked free already. If it has 1 MiB committed and another free
// slot 3 MiB, the freed one is decommitted and the other kept; both retain their ranges.
void LargeBlockSlots::keepOnlyLargestFreeSlotCommitted(size_t freed) noexcept {
    size_t kept = freed;
    for (size_t i = 0; i < layout_.slotCount; ++i) {
        if (i == kept || slots_[i].inUse || slots_[i].committedBytes == 0) {
            continue;
        }
        // Of two free committed slots the larger stays; on a tie, the one just freed.
        const size_t released = slots_[i].committedBytes > slots_[kept].committedBytes ? kept : i;
        memory_->decommit(slotStart(released), slots_[released].committedBytes);
        slots_[released].committedBytes = 0;
        kept = released == kept ? i : kept;
    }
}

char *LargeBlockSlots::slotStart(size_t index) const noexcept {
    return bases_[index].load(std::memory_order_relaxed);
}

size_t LargeBlockSlots::slotOf(const void *block) const noexcept {
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    for (size_t i = 0; i < layout_.slotCount; ++i) {
        const uintptr_t start =
            reinterpret_cast<uintptr_t>(bases_[i].load(std::memory_order_acquire));
        // The unsigned difference checks both ends at once: an address below start wraps to a
        // value too large for the range. Any address inside the range matches, not just the
        // block's first byte.
        if (start != 0 && address - start < rangeBytes_[i].load(std::memory_order_acquire)) {
            return i;
        }
    }
    return kMaxSlots;
}

}  // namespace tavrel::allocator
