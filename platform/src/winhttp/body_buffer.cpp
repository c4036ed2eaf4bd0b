#include "winhttp/body_buffer.h"

#include <algorithm>
#include <cstring>

namespace tavrel::standin {

void BodyBuffer::append(const char *data, size_t n) {
    while (n > 0) {
        if (blocks_.empty() || blocks_.back().end == blocks_.back().capacity) {
            Block block;
            block.capacity = std::max(kBlockSize, n);
            block.bytes.reset(new char[block.capacity]);
            blocks_.push_back(std::move(block));
        }
        Block &last = blocks_.back();
        const size_t part = std::min(n, last.capacity - last.end);
        std::memcpy(last.bytes.get() + last.end, data, part);
        last.end += part;
        size_ += part;
        data += part;
        n -= part;
    }
}

size_t BodyBuffer::take(void *destination, size_t n) {
    auto *out = static_cast<char *>(destination);
    size_t moved = 0;
    while (moved < n && !blocks_.empty()) {
        Block &first = blocks_.front();
        const size_t part = std::min(n - moved, first.end - first.begin);
        std::memcpy(out + moved, first.bytes.get() + first.begin, part);
        first.begin += part;
        moved += part;
        if (first.begin == first.end) {
            blocks_.pop_front();
        }
    }
    size_ -= moved;
    return moved;
}

void BodyBuffer::clear() {
    blocks_.clear();
    size_ = 0;
}

}  // namespace tavrel::standin
