#include "memory/page_work.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrel::memory {

namespace {

constexpr size_t kHelpersAtMost = 3;
constexpr uintptr_t kPageBytes = kSmallPageBytes;
constexpr uintptr_t kHugeBytes = kHugePageBytes;

uintptr_t alignUp(uintptr_t value, uintptr_t unit) {
    return (value + unit - 1) & ~(unit - 1);
}

// One caller's range [0, bytes) of `destination` (and `source`), done in slices by the caller
// and the helpers. Slices meet at multiples of `unit` in the destination's address space, so
// that no two of them share a page (a huge page, for populating).
struct Split {
    void (*work)(const Split &, size_t from, size_t to);
    char *destination;
    const char *source;
    size_t bytes;
    uintptr_t unit;
    size_t slices = 1;
    size_t pending = 0;  // slices handed to helpers and not done yet; the pool's mutex guards it

    // Where slice `i` of `slices` begins: an even share, moved up to the next unit.
    size_t boundary(size_t i) const {
        if (i == 0) {
            return 0;
        }
        if (i >= slices) {
            return bytes;
        }
        const uintptr_t start = reinterpret_cast<uintptr_t>(destination);
        const uintptr_t at = alignUp(start + bytes / slices * i, unit) - start;
        return std::min<size_t>(at, bytes);
    }

    void doSlice(size_t i) const {
        const size_t from = boundary(i);
        const size_t to = boundary(i + 1);
        if (from < to) {
            work(*this, from, to);
        }
    }
};

class Helpers {
  public:
    // The helpers of the process; null when none could be started.
    static Helpers *instance() noexcept {
        // Never destroyed, so that a call during static destruction still finds it; the
        // helpers only ever wait, or work for a caller that waits for them, and end with the
        // process.
        static Helpers *const helpers = []() noexcept -> Helpers * {
            try {
                return new Helpers;
            } catch (...) {
                return nullptr;
            }
        }();
        return helpers != nullptr && helpers->started_ > 0 ? helpers : nullptr;
    }

    size_t count() const { return started_; }

    // Runs slices 1.. of `split` on the helpers and slice 0 on this thread; returns once all
    // are done. Throws std::bad_alloc (before any slice is handed over) when the queue cannot
    // grow.
    void run(Split &split) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t slice = 1; slice < split.slices; ++slice) {
                queue_.push_back({&split, slice});
            }
            split.pending = split.slices - 1;
        }
        wake_.notify_all();
        split.doSlice(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return split.pending == 0; });
    }

  private:
    struct Job {
        Split *split;
        size_t slice;
    };

    Helpers() {
        const size_t cores = std::thread::hardware_concurrency();
        const size_t wanted = std::min(kHelpersAtMost, cores > 1 ? cores - 1 : 0);
        for (size_t i = 0; i < wanted; ++i) {
            try {
                std::thread(&Helpers::serve, this).detach();
                ++started_;
            } catch (...) {
                break;  // the helpers already started do the work
            }
        }
    }

    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            const Job job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            job.split->doSlice(job.slice);
            lock.lock();
            if (--job.split->pending == 0) {
                done_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job> queue_;
    size_t started_ = 0;
};

void Run(Split &split) noexcept {
    Helpers *helpers = split.bytes >= kSplitBytes ? Helpers::instance() : nullptr;
    if (helpers != nullptr) {
        split.slices = helpers->count() + 1;
        try {
            helpers->run(split);
            return;
        } catch (...) {
            split.slices = 1;  // nothing was handed over
        }
    }
    split.work(split, 0, split.bytes);
}

void PopulatePages(const Split &split, size_t from, size_t to) {
    // Whole small pages: the partial ones at either end of the range are included.
    const uintptr_t first =
        reinterpret_cast<uintptr_t>(split.destination + from) & ~(kPageBytes - 1);
    const uintptr_t last = alignUp(reinterpret_cast<uintptr_t>(split.destination + to), kPageBytes);
    madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
}

// A copy below kSplitBytes is memcpy's: its destination may well be read from the cache next.
void CopyBytes(const Split &split, size_t from, size_t to) {
    if (split.bytes < kSplitBytes) {
        std::memcpy(split.destination + from, split.source + from, to - from);
    } else {
        StreamCopy(split.destination + from, split.source + from, to - from);
    }
}

}  // namespace

void AdviseHugePages(void *begin, void *end) noexcept {
    const uintptr_t first = alignUp(reinterpret_cast<uintptr_t>(begin), kHugeBytes);
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(kHugeBytes - 1);
    if (last > first) {
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }
}

void Populate(void *begin, size_t bytes) noexcept {
    if (bytes == 0) {
        return;
    }
    Split split{&PopulatePages, static_cast<char *>(begin), nullptr, bytes, kHugeBytes};
    Run(split);
}

void StreamCopy(void *destination, const void *source, size_t bytes) noexcept {
    auto *d = static_cast<char *>(destination);
    const auto *s = static_cast<const char *>(source);
#if defined(__SSE2__)
    // Up to the destination's first 16-byte boundary as usual, then 64 bytes at a time.
    const size_t head =
        std::min(bytes, static_cast<size_t>(alignUp(reinterpret_cast<uintptr_t>(d), 16) -
                                            reinterpret_cast<uintptr_t>(d)));
    std::memcpy(d, s, head);
    size_t i = head;
    if (bytes - i >= 64) {
        for (; i + 64 <= bytes; i += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 32));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 48));
            _mm_stream_si128(reinterpret_cast<__m128i *>(d + i), a);
            _mm_stream_si128(reinterpret_cast<__m128i *>(d + i + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i *>(d + i + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i *>(d + i + 48), e);
        }
        _mm_sfence();  // streamed stores are ordered with no other store until this
    }
    std::memcpy(d + i, s + i, bytes - i);
#else
    std::memcpy(d, s, bytes);
#endif
}

void Copy(void *destination, const void *source, size_t bytes) noexcept {
    Split split{&CopyBytes, static_cast<char *>(destination), static_cast<const char *>(source),
                bytes, kPageBytes};
    Run(split);
}

}  // namespace tavrel::memory
