// Where a conversion puts its characters: the caller's buffer, or nowhere (the size probe, which
// only counts). Decoders are templates over these two so that each mode compiles to its own
// tight loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrel::charset {

// Writes into the caller's buffer, which it does not own. A decoder that finds no room stops
// and reports it; what it wrote up to then stays in the buffer.
class BufferOutput {
  public:
    static constexpr bool kStores = true;

    BufferOutput(wchar_t *destination, size_t capacity)
        : destination_(destination), capacity_(capacity) {}

    size_t count() const { return count_; }
    size_t room() const { return capacity_ - count_; }
    wchar_t *cursor() { return destination_ + count_; }
    void advance(size_t characters) { count_ += characters; }

    bool put(wchar_t character) {
        if (count_ == capacity_) {
            return false;
        }
        destination_[count_++] = character;
        return true;
    }

    // The space where a bulk decoder (iconv) writes next, and how many characters fit.
    wchar_t *window(size_t *characters) {
        *characters = room();
        return cursor();
    }

  private:
    wchar_t *const destination_;
    const size_t capacity_;
    size_t count_ = 0;
};

// Counts the characters without keeping them: bulk decoders write into a small scratch window
// that is reused, so the size probe needs no memory in proportion to the input.
class CountingOutput {
  public:
    static constexpr bool kStores = false;

    size_t count() const { return count_; }
    size_t room() const { return SIZE_MAX; }
    wchar_t *cursor() { return nullptr; }
    void advance(size_t characters) { count_ += characters; }

    bool put(wchar_t) {
        ++count_;
        return true;
    }

    wchar_t *window(size_t *characters) {
        *characters = kScratchCharacters;
        return scratch_;
    }

  private:
    static constexpr size_t kScratchCharacters = 1024;
    size_t count_ = 0;
    wchar_t scratch_[kScratchCharacters];
};

}  // namespace tavrel::charset
