// The body bytes that libcurl has delivered and the reader has not taken yet. Each byte is
// copied once in (from libcurl's buffer) and once out (into the caller's buffer).
//
// Mapped blocks. The bytes live in blocks of mapped pages, off the malloc heap, and so does the
// bookkeeping: each block's header sits at the start of its own mapping, chained into a queue,
// so keeping bytes allocates nothing from the heap. The heap's free holes are thereby left to
// the reader, whose arrays for a growing body are each freed just before one of about their
// size is asked for again (see the allocation policy of the POSIX entry).
//
// The first block of a batch is small; once more than one small block's worth is waiting, the
// blocks that follow are huge pages each (aligned, advised before their first touch), so a
// large batch costs one page fault per huge page instead of one per small page, while a body
// whose batches fit in one small block never maps a huge one.
//
// A block that the reader has emptied is kept for the next bytes instead of being unmapped, so
// a body that arrives in batches touches fresh pages only for its largest batch;
// releaseSpare() gives the kept blocks back once no more bytes will come. The buffer therefore
// never holds more than the largest amount waiting at once, plus one partly filled block.
//
// A reserved block. When the rest of a body of known length is reported in one batch, it is
// gathered in one block of that size from malloc's heap (reserve()), freed as soon as it is
// emptied with no more bytes to come: the reader's next array of about that size (its narrow
// copy of the body) then takes those pages instead of fresh ones that the kernel must fault in
// and zero. Its own pages are given ahead of the bytes, by helper threads (memory/page_work.h),
// never more ahead than the bytes that came (or 8 MiB), so a length that lies costs little.
//
// Bytes that wait behind 8 MiB of others are copied in straight to memory, past the cache, and
// a large take is copied out that way too, by helper threads (memory::Copy).
//
// In every block the bytes start on a page boundary and each block holds a whole number of
// pages, and batches are whole pages until the last: a take into an array that starts on a page
// boundary (as the POSIX entry's large arrays do) then copies between equal offsets within a
// page, which keeps the copy clear of the stall that a store to an address a little above the
// load's within its page costs (4K aliasing: three times slower on the machines measured).
#pragma once

#include <cstddef>

namespace tavrel::standin {

class BodyBuffer {
  public:
    BodyBuffer() = default;
    ~BodyBuffer();
    BodyBuffer(const BodyBuffer &) = delete;
    BodyBuffer &operator=(const BodyBuffer &) = delete;

    // Appends `n` bytes; throws std::bad_alloc when no block can be mapped (the bytes that
    // fitted in the blocks already mapped stay appended).
    void append(const char *data, size_t n);
    // Makes room for the next `n` bytes in one reserved block, when nothing is buffered or
    // kept. Advice: when the heap refuses, nothing changes and the bytes go in mapped blocks.
    void reserve(size_t n);
    // Moves up to `n` bytes into `destination`; returns the count moved.
    size_t take(void *destination, size_t n);
    size_t size() const { return size_; }
    // Gives back the emptied blocks kept for more bytes; call once no more bytes will come.
    void releaseSpare();
    // Drops every byte and gives back every block.
    void clear();

  private:
    struct Block;
    static constexpr size_t kPageBytes = 4096;
    static constexpr size_t kBlockBytes = 256 * 1024;           // one mapping, header included
    static constexpr size_t kHugeBlockBytes = size_t{2} << 20;  // one huge page, likewise

    Block *spareOrNewBlock(size_t atLeast);

    Block *first_ = nullptr;  // the oldest bytes; taken from here
    Block *last_ = nullptr;   // appended to here
    Block *spare_ = nullptr;  // emptied mapped blocks of kBlockBytes or kHugeBlockBytes
    size_t size_ = 0;
};

}  // namespace tavrel::standin
