#include "winhttp/body_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace tavrel::standin {

// The header at the start of a block's mapping; the bytes follow it.
struct BodyBuffer::Block {
    Block *next;
    size_t mapped;    // bytes of the mapping, header included
    size_t capacity;  // bytes that follow the header
    size_t begin;     // first byte not yet taken
    size_t end;       // one past the last byte appended

    char *bytes() { return reinterpret_cast<char *>(this + 1); }

    // A block of kBlockBytes, or of more when `atLeast` needs it. Throws std::bad_alloc when the
    // system refuses the mapping.
    static Block *map(size_t atLeast) {
        const size_t page = 4096;
        if (atLeast > SIZE_MAX - sizeof(Block) - page) {
            throw std::bad_alloc();
        }
        const size_t mapped =
            std::max(kBlockBytes, (sizeof(Block) + atLeast + page - 1) / page * page);
        void *pages =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return new (pages) Block{nullptr, mapped, mapped - sizeof(Block), 0, 0};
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
        return new (block) Block{nullptr, kHugeBlockBytes, kHugeBlockBytes - sizeof(Block), 0, 0};
    }

    static void unmapAll(Block *block) {
        while (block != nullptr) {
            Block *next = block->next;
            munmap(block, block->mapped);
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
    if (size_ >= kBlockBytes && atLeast <= kHugeBlockBytes - sizeof(Block)) {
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
        std::memcpy(last_->bytes() + last_->end, data, part);
        last_->end += part;
        size_ += part;
        data += part;
        n -= part;
    }
}

size_t BodyBuffer::take(void *destination, size_t n) {
    auto *out = static_cast<char *>(destination);
    size_t moved = 0;
    while (moved < n && first_ != nullptr) {
        Block *block = first_;
        const size_t part = std::min(n - moved, block->end - block->begin);
        std::memcpy(out + moved, block->bytes() + block->begin, part);
        block->begin += part;
        moved += part;
        if (block->begin == block->end) {
            first_ = block->next;
            if (first_ == nullptr) {
                last_ = nullptr;
            }
            if (block->mapped == kBlockBytes || block->mapped == kHugeBlockBytes) {
                block->next = spare_;
                spare_ = block;
            } else {
                munmap(block, block->mapped);  // an oversized block is not worth keeping
            }
        }
    }
    size_ -= moved;
    return moved;
}

void BodyBuffer::releaseSpare() {
    Block::unmapAll(spare_);
    spare_ = nullptr;
}

void BodyBuffer::clear() {
    Block::unmapAll(first_);
    first_ = nullptr;
    last_ = nullptr;
    releaseSpare();
    size_ = 0;
}

}  // namespace tavrel::standin
