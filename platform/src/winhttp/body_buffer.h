// The body bytes that libcurl has delivered and the reader has not taken yet, in one array from
// malloc's heap, so that the reader's next array of about its size (its copy of the body) takes
// its pages once it is given back. Each byte is copied once in and once out.
#pragma once

#include <cstddef>

namespace tavrel::winhttp {

class BodyBuffer {
  public:
    BodyBuffer() = default;
    ~BodyBuffer();
    BodyBuffer(const BodyBuffer &) = delete;
    BodyBuffer &operator=(const BodyBuffer &) = delete;

    // Appends `n` bytes; throws std::bad_alloc when there is no room for them (nothing is
    // appended then).
    void append(const char *data, size_t n);
    // Makes room for the next `n` bytes at once, when nothing is buffered. Advice: when memory
    // is short, nothing changes.
    void reserve(size_t n);
    // Moves up to `n` bytes into `destination`; returns the count moved.
    size_t take(void *destination, size_t n);
    size_t size() const { return end_ - begin_; }
    // Gives the array back when it is empty; call once no more bytes will come.
    void releaseSpare();
    // Drops every byte and gives the array back.
    void clear();

  private:
    // Moves the bytes to the start of a new array of `capacity`; false when there is none.
    bool reallocate(size_t capacity) noexcept;

    char *bytes_ = nullptr;
    size_t capacity_ = 0;
    size_t begin_ = 0;  // the first byte not yet taken
    size_t end_ = 0;    // one past the last byte appended
};

}  // namespace tavrel::winhttp
