// A program whose operator new throws std::bad_alloc in every other round, after a first round
// made with memory to spare: each round gathers a large body in the stand-in's body buffer, in
// pieces as libcurl hands them over, and takes it out into a fresh array whose pages are given
// first, as the allocator policy gives a large array's (on threads that may not start); every
// body must come out with its bytes. Writes "copied N bodies" and
// exits with 0; 1 when a body differed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "memory/page_work.h"
#include "winhttp/body_buffer.h"

namespace {

std::atomic<bool> failing{false};

// Fewer rounds where a sanitizer makes each of them slow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRounds = 40;
#else
constexpr int kRounds = 200;
#endif

}  // namespace

void *operator new(std::size_t size) {
    void *memory = failing.load() ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void operator delete(void *memory) noexcept {
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}

int main() {
    constexpr size_t kPiece = 16384;
    const size_t size = 3 * tavrel::memory::kLargeRangeBytes + 12345;
    std::vector<char> source(size + kRounds);
    std::mt19937_64 random(25);
    for (char &byte : source) {
        byte = static_cast<char>(random() % 255 + 1);
    }
    for (int round = 0; round <= kRounds; ++round) {
        char *destination = static_cast<char *>(std::malloc(size));
        if (destination == nullptr) {
            return 2;
        }
        failing.store(round % 2 == 1);
        tavrel::memory::populate(destination, size);
        size_t taken = 0;
        {
            tavrel::winhttp::BodyBuffer buffer;
            buffer.reserve(size);
            for (size_t at = 0; at < size; at += kPiece) {
                buffer.append(source.data() + round + at, std::min(kPiece, size - at));
            }
            taken = buffer.take(destination, size);
        }
        failing.store(false);
        const bool whole =
            taken == size && std::memcmp(destination, source.data() + round, size) == 0;
        std::free(destination);
        if (!whole) {
            std::printf("body %d differs\n", round);
            return 1;
        }
    }
    std::printf("copied %d bodies\n", kRounds + 1);
    return 0;
}
