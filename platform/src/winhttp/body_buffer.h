// The body bytes that libcurl has delivered and the reader has not taken yet. Each byte is
// copied once in (from libcurl's buffer) and once out (into the caller's buffer), and memory is
// released block by block as the reader consumes it, so the buffer never holds more than what
// is waiting plus one partly filled block.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

namespace tavrel::standin {

class BodyBuffer {
  public:
    // Appends `n` bytes; throws std::bad_alloc when memory runs out (nothing is appended then).
    void append(const char *data, size_t n);
    // Moves up to `n` bytes into `destination`; returns the count moved.
    size_t take(void *destination, size_t n);
    size_t size() const { return size_; }
    void clear();

  private:
    static constexpr size_t kBlockSize = 256 * 1024;
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0;
        size_t begin = 0;  // first byte not yet taken
        size_t end = 0;    // one past the last byte appended
    };
    std::deque<Block> blocks_;
    size_t size_ = 0;
};

}  // namespace tavrel::standin
