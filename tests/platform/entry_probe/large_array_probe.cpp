// A program on the POSIX entry whose arrays come from the Linux allocator policy's operator new
// and delete (allocator/posix/huge_page_arrays.h; a sanitizer's, in those builds): it
// allocates and frees, in a seeded order, arrays of every size class the program uses, through
// each form of operator new, each filled with a byte of its own that is checked when it is
// freed. Where the policy's operators are in place, every large array must start on a page
// boundary. First it hands null to every form of operator delete, which must do nothing with
// it. It writes "checked N arrays, M large" and exits with 0; 1 when a byte changed, 2 when a
// large array was not page-aligned.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "allocator/posix/huge_page_arrays.h"
#include "tavrel/platform.h"

namespace {

struct Live {
    char *bytes;
    size_t count;
    unsigned char fill;
    int form;  // 0: new[], 1: nothrow new[], 2: operator new
};

void Release(const Live &array) {
    switch (array.form) {
        case 0:
        case 1:
            delete[] array.bytes;
            break;
        default:
            ::operator delete(array.bytes);
            break;
    }
}

bool Intact(const Live &array) {
    for (size_t i = 0; i < array.count; ++i) {
        if (static_cast<unsigned char>(array.bytes[i]) != array.fill) {
            return false;
        }
    }
    return true;
}

// Every form of operator delete, given null; through a volatile, so that the calls are made.
void ReleaseNull() {
    void *volatile none = nullptr;
    ::operator delete(none);
    ::operator delete[](none);
    ::operator delete (none, size_t{0});
    ::operator delete[](none, size_t{0});
    ::operator delete(none, std::nothrow);
    ::operator delete[](none, std::nothrow);
}

}  // namespace

int wmain(int, wchar_t **, wchar_t **) {
    ReleaseNull();
    using tavrel::allocator::kLargeBlockBytes;
    constexpr bool aligned = tavrel::allocator::kLargeBlocksStartOnPageBoundaries;
    std::mt19937_64 random(20);
    std::vector<Live> live;
    live.reserve(65);
    size_t checked = 0;
    size_t large = 0;
    for (int step = 0; step < 20000; ++step) {
        // Mostly small arrays (most of them land beside a page boundary now and then), some
        // around the large threshold, a few of several MiB.
        const uint64_t kind = random() % 100;
        size_t count = kind < 90   ? random() % 8192
                       : kind < 98 ? kLargeBlockBytes - 64 + random() % 128
                                   : random() % (size_t{6} << 20);
        Live array{nullptr, count, static_cast<unsigned char>(step), static_cast<int>(step % 3)};
        switch (array.form) {
            case 0:
                array.bytes = new char[count];
                break;
            case 1:
                array.bytes = new (std::nothrow) char[count];
                break;
            default:
                array.bytes = static_cast<char *>(::operator new(count));
                break;
        }
        if (array.bytes == nullptr) {
            std::printf("out of memory at %zu bytes\n", count);
            return 1;
        }
        if (count >= kLargeBlockBytes) {
            ++large;
            if (aligned && reinterpret_cast<uintptr_t>(array.bytes) % 4096 != 0) {
                std::printf("array of %zu bytes at %p\n", count, static_cast<void *>(array.bytes));
                return 2;
            }
        }
        std::memset(array.bytes, array.fill, count);
        live.push_back(array);
        if (live.size() > 64 || random() % 2 == 0) {
            const size_t which = random() % live.size();
            if (!Intact(live[which])) {
                return 1;
            }
            Release(live[which]);
            live[which] = live.back();
            live.pop_back();
            ++checked;
        }
    }
    for (const Live &array : live) {
        if (!Intact(array)) {
            return 1;
        }
        Release(array);
        ++checked;
    }
    std::printf("checked %zu arrays, %zu large\n", checked, large);
    return 0;
}
