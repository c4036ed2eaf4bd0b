#include "winhttp/body_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "memory/page_work.h"

namespace tavrel::winhttp {

constexpr size_t kLeastCapacity = 64 * 1024;

BodyBuffer::~BodyBuffer() {
    clear();
}

bool BodyBuffer::reallocate(size_t capacity) noexcept {
    auto *bytes = static_cast<char *>(std::malloc(capacity));
    if (bytes == nullptr) {
        return false;
    }
    memory::adviseHugePages(bytes, bytes + capacity);
    if (size() > 0) {
        std::memcpy(bytes, bytes_ + begin_, size());
    }
    std::free(bytes_);
    bytes_ = bytes;
    capacity_ = capacity;
    end_ = size();
    begin_ = 0;
    return true;
}

void BodyBuffer::append(const char *data, size_t n) {
    if (n > capacity_ - end_) {
        if (n <= capacity_ - size() && size() <= begin_) {
            // The bytes waiting are fewer than those taken before them: moved to the front.
            std::memmove(bytes_, bytes_ + begin_, size());
            end_ = size();
            begin_ = 0;
        } else if (n > SIZE_MAX / 2 - size() ||
                   !reallocate(std::max({size() + n, 2 * capacity_, kLeastCapacity}))) {
            throw std::bad_alloc();
        }
    }
    // Bytes that wait behind many others, and a large take, go past the cache.
    memory::copy(bytes_ + end_, data, n, size() >= memory::kLargeRangeBytes);
    end_ += n;
}

void BodyBuffer::reserve(size_t n) {
    if (size() == 0 && n > capacity_) {
        reallocate(n);
    }
}

size_t BodyBuffer::take(void *destination, size_t n) {
    const size_t moved = std::min(n, size());
    if (moved == 0) {
        return 0;
    }
    memory::copy(destination, bytes_ + begin_, moved, moved >= memory::kLargeRangeBytes);
    begin_ += moved;
    if (begin_ == end_) {
        begin_ = end_ = 0;  // the next bytes go in from the first page again
    }
    return moved;
}

void BodyBuffer::releaseSpare() {
    if (size() == 0) {
        clear();
    }
}

void BodyBuffer::clear() {
    std::free(bytes_);
    bytes_ = nullptr;
    capacity_ = begin_ = end_ = 0;
}

}  // namespace tavrel::winhttp
