#include "winhttp/body_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "memory/page_work.h"

namespace tavrel::standin {

namespace {

size_t roundUp(size_t n, size_t unit) {
    return (n + unit - 1) / unit * unit;
}

}  // namespace

// The header at the start of a block's memory; the bytes follow it from the next page boundary.
struct BodyBuffer::Block {
    Block *next;
    size_t mapped;    // bytes of the mapping, header included; 0 for the reserved heap block
    char *bytes;      // page-aligned, `capacity` of them
    size_t capacity;  // a whole number of pages
    size_t begin;     // first byte not yet taken
    size_t end;       // one past the last byte appended
    size_t given;     // the reserved block: bytes whose pages are given already

    static char *bytesAfterHeader(void *memory) {
        const uintptr_t after = reinterpret_cast<uintptr_t>(memory) + sizeof(Block);
        return reinterpret_cast<char *>(roundUp(after, kPageBytes));
    }

    // A block of kBlockBytes, or of more when `atLeast` needs it. Throws std::bad_alloc when the
    // system refuses the mapping.
    static Block *map(size_t atLeast) {
        if (atLeast > SIZE_MAX - 2 * kPageBytes) {
            throw std::bad_alloc();
        }
        const size_t mapped = std::max(kBlockBytes, kPageBytes + roundUp(atLeast, kPageBytes));
        void *pages =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return new (pages)
            Block{nullptr, mapped, bytesAfterHeader(pages), mapped - kPageBytes, 0, 0, 0};
    }

    // A block of exactly one huge page: twice the size is mapped and the unaligned ends are
    // given back, and the kernel is asked for a huge page before the header touches it. Where
    // huge pages are off, it is an ordinary block of small pages. Throws std::bad_alloc when
    // the system refuses the mapping.
    static Block *mapHuge() {
        void *pages = mmap(nullptr, 2 * kHugeBlockBytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            throw std::bad_alloc();
        }
        const uintptr_t start = reinterpret_cast<uintptr_t>(pages);
        const uintptr_t aligned = (start + kHugeBlockBytes - 1) & ~(uintptr_t{kHugeBlockBytes} - 1);
        if (aligned > start) {
            munmap(pages, aligned - start);
        }
        if (aligned + kHugeBlockBytes < start + 2 * kHugeBlockBytes) {
            munmap(reinterpret_cast<void *>(aligned + kHugeBlockBytes),
                   start + 2 * kHugeBlockBytes - aligned - kHugeBlockBytes);
        }
        void *block = reinterpret_cast<void *>(aligned);
        madvise(block, kHugeBlockBytes, MADV_HUGEPAGE);
        return new (block) Block{
            nullptr, kHugeBlockBytes, bytesAfterHeader(block), kHugeBlockBytes - kPageBytes, 0, 0,
            0};
    }

    // The reserved block for `n` bytes, from malloc's heap; null when the heap refuses. Its
    // memory is a page larger than the header's page and the bytes, so that an array of `n`
    // bytes asked for once it is freed fits in its place however that array is aligned. It is
    // advised for huge pages; its pages are given as the bytes come (giveAhead).
    static Block *allocate(size_t n) {
        if (n > SIZE_MAX - 3 * kPageBytes) {
            return nullptr;
        }
        const size_t capacity = roundUp(n, kPageBytes);
        void *memory = std::malloc(2 * kPageBytes + capacity);
        if (memory == nullptr) {
            return nullptr;
        }
        auto *block = new (memory) Block{nullptr, 0, bytesAfterHeader(memory), capacity, 0, 0, 0};
        memory::AdviseHugePages(block->bytes, block->bytes + capacity);
        return block;
    }

    // Gives the pages for bytes up to `upTo` before they are written, ahead of the bytes by
    // as many as have come, at least kSplitBytes at a time: the kernel zeroes them on helper
    // threads rather than on the engine's as it copies the bytes in, and a body that stops
    // short of its length (or a length that lies) costs at most twice the memory of what came,
    // or kSplitBytes.
    void giveAhead(size_t upTo) {
        if (mapped != 0 || upTo <= given) {
            return;
        }
        const size_t target =
            std::min(capacity, std::max(upTo, given + std::max(memory::kSplitBytes, end)));
        memory::Populate(bytes + given, target - given);
        given = target;
    }

    static void release(Block *block) {
        if (block->mapped == 0) {
            block->~Block();
            std::free(block);
        } else {
            munmap(block, block->mapped);
        }
    }

    static void releaseAll(Block *block) {
        while (block != nullptr) {
            Block *next = block->next;
            release(block);
            block = next;
        }
    }
};

BodyBuffer::~BodyBuffer() {
    clear();
}

BodyBuffer::Block *BodyBuffer::spareOrNewBlock(size_t atLeast) {
    if (spare_ != nullptr && atLeast <= spare_->capacity) {
        Block *block = spare_;
        spare_ = block->next;
        block->next = nullptr;
        block->begin = 0;
        block->end = 0;
        return block;
    }
    if (size_ >= kBlockBytes && atLeast <= kHugeBlockBytes - kPageBytes) {
        return Block::mapHuge();
    }
    return Block::map(atLeast);
}

void BodyBuffer::append(const char *data, size_t n) {
    while (n > 0) {
        if (last_ == nullptr || last_->end == last_->capacity) {
            Block *block = spareOrNewBlock(n);
            if (last_ == nullptr) {
                first_ = block;
            } else {
                last_->next = block;
            }
            last_ = block;
        }
        const size_t part = std::min(n, last_->capacity - last_->end);
        last_->giveAhead(last_->end + part);
        // Bytes that wait behind kSplitBytes of others are out of the cache by the time they
        // are taken: they go straight to memory.
        if (size_ + part >= memory::kSplitBytes) {
            memory::StreamCopy(last_->bytes + last_->end, data, part);
        } else {
            std::memcpy(last_->bytes + last_->end, data, part);
        }
        last_->end += part;
        size_ += part;
        data += part;
        n -= part;
    }
}

void BodyBuffer::reserve(size_t n) {
    if (first_ != nullptr || spare_ != nullptr || n == 0) {
        return;
    }
    first_ = last_ = Block::allocate(n);
}

size_t BodyBuffer::take(void *destination, size_t n) {
    auto *out = static_cast<char *>(destination);
    size_t moved = 0;
    while (moved < n && first_ != nullptr && first_->begin < first_->end) {
        Block *block = first_;
        const size_t part = std::min(n - moved, block->end - block->begin);
        memory::Copy(out + moved, block->bytes + block->begin, part);
        block->begin += part;
        moved += part;
        if (block->begin < block->end) {
            break;
        }
        if (block == last_) {
            // Emptied, and the next bytes go here: start it afresh, so its room is used again
            // from its first page (a reserved block's room is the rest of the body).
            block->begin = 0;
            block->end = 0;
            break;  // (its pages stay given)
        }
        first_ = block->next;
        if (block->mapped == kBlockBytes || block->mapped == kHugeBlockBytes) {
            block->next = spare_;
            spare_ = block;
        } else {
            Block::release(block);  // an oversized or reserved block is not worth keeping
        }
    }
    size_ -= moved;
    return moved;
}

void BodyBuffer::releaseSpare() {
    Block::releaseAll(spare_);
    spare_ = nullptr;
    if (size_ == 0) {
        Block::releaseAll(first_);
        first_ = nullptr;
        last_ = nullptr;
    }
}

void BodyBuffer::clear() {
    Block::releaseAll(first_);
    first_ = nullptr;
    last_ = nullptr;
    size_ = 0;
    releaseSpare();
}

}  // namespace tavrel::standin
