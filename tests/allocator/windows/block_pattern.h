// Fills and checks a block with bytes that depend on a seed and on each byte's offset, so that a
// block overlapping another, or handed out twice, shows as a wrong byte.
#pragma once

#include <cstddef>

namespace tavrel::test {

inline unsigned char PatternByte(unsigned seed, size_t offset) {
    return static_cast<unsigned char>(seed * 131u + offset * 7u + (offset >> 12));
}

inline void fillPattern(void *block, size_t bytes, unsigned seed) {
    unsigned char *p = static_cast<unsigned char *>(block);
    for (size_t i = 0; i < bytes; ++i) {
        p[i] = PatternByte(seed, i);
    }
}

inline bool holdsPattern(const void *block, size_t bytes, unsigned seed) {
    const unsigned char *p = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < bytes; ++i) {
        if (p[i] != PatternByte(seed, i)) {
            return false;
        }
    }
    return true;
}

}  // namespace tavrel::test
