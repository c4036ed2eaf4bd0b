// A program whose operator new throws std::bad_alloc in every other round of large copies
// (memory/page_work.h), after a first copy made with memory to spare: each copy must return
// with memcpy's bytes, whatever could not be allocated for it. Writes "copied N ranges" and
// exits with 0; 1 when a copy differed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "memory/page_work.h"

namespace {

std::atomic<bool> failing{false};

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
    constexpr int kRounds = 200;
    const size_t size = tavrel::memory::kLargeRangeBytes + 12345;
    std::vector<char> source(size + kRounds);
    std::mt19937_64 random(25);
    for (char &byte : source) {
        byte = static_cast<char>(random() % 255 + 1);
    }
    std::vector<char> destination(size);
    for (int round = 0; round <= kRounds; ++round) {
        std::memset(destination.data(), 0, size);
        failing.store(round % 2 == 1);
        tavrel::memory::copy(destination.data(), source.data() + round, size);
        failing.store(false);
        if (std::memcmp(destination.data(), source.data() + round, size) != 0) {
            std::printf("copy %d differs\n", round);
            return 1;
        }
    }
    std::printf("copied %d ranges\n", kRounds + 1);
    return 0;
}
