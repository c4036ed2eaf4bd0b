// Reads a fuzzer's input as a sequence of choices: small numbers from its first bytes, the
// rest as text. Past the end every choice is 0, so that every input, the empty one included,
// means something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel::fuzz {

class ByteReader {
  public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    // A number in [0, bound), from one byte (bound at most 256).
    unsigned below(unsigned bound) { return bound == 0 ? 0 : byte() % bound; }
    // A little-endian number from the next `bytes` bytes.
    uint32_t number(unsigned bytes) {
        uint32_t value = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            value |= static_cast<uint32_t>(byte()) << (8 * i);
        }
        return value;
    }
    // The next `count` bytes, or as many as are left.
    std::string bytes(size_t count) {
        const size_t taken = count < size_ - offset_ ? count : size_ - offset_;
        std::string text(reinterpret_cast<const char *>(data_ + offset_), taken);
        offset_ += taken;
        return text;
    }
    std::string rest() { return bytes(size_ - offset_); }
    bool empty() const { return offset_ >= size_; }
    size_t left() const { return size_ - offset_; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace tavrel::fuzz
