// Seeds for the randomized tests: one seed per run, from an environment variable or a fixed
// default, and from it a seed of its own for each case, so that a single case can be rerun
// alone with the run's seed and its number.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace tavrel::test {

// The number in the environment variable `name` (decimal, or hex with 0x), else `fallback`.
inline uint64_t environmentNumber(const char *name, uint64_t fallback) {
    const char *text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

// A case's own seed, well mixed from the run's seed and the case number (splitmix64).
inline uint64_t caseSeed(uint64_t runSeed, uint64_t index) {
    uint64_t z = runSeed + 0x9e3779b97f4a7c15ULL * (index + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A name as a number (FNV-1a), so that a case seeded from a name does not depend on where the
// name stands in a list.
inline uint64_t nameNumber(const std::string &name) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : name) {
        hash = (hash ^ c) * 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace tavrel::test
