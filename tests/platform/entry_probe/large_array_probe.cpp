// A program on the POSIX entry whose arrays come from the Linux allocator policy's operator new
// and delete (allocator/posix/huge_page_arrays.h; a sanitizer's, in those builds): it
// allocates and frees, in a seeded order, arrays of every size class the program uses, through
// each form of operator new, each filled with a byte of its own that is checked when it is
// freed; each must be aligned as operator new's must be. First it hands null to every form of
// operator delete, which must do nothing with it. It writes "checked N arrays, M large" and
// exits with 0; 1 when a byte changed, 2 when an array was not aligned.
//
// With the argument "limited" it limits its address space to 16 MiB above what it maps beside its
// heap and starts itself again under that limit, to allocate 8 MiB in blocks of 4 KiB, which must
// grow malloc's heap: it writes "allocated N bytes" and exits with 0, or "out of memory after N
// bytes" and exits with 1.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>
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

void release(const Live &array) {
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

// The address space this process has mapped beside its heap, in bytes; 0 when unknown.
size_t MappedBesideHeap() {
    size_t mapped = 0;
    if (FILE *maps = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, maps) != nullptr) {
            uintptr_t begin = 0;
            uintptr_t end = 0;
            if (std::sscanf(line, "%zx-%zx", &begin, &end) == 2 &&
                std::strstr(line, "[heap]") == nullptr) {
                mapped += end - begin;
            }
        }
        std::fclose(maps);
    }
    return mapped;
}

int StartUnderLimit() {
    const size_t mapped = MappedBesideHeap();
    const rlimit limit{mapped + (size_t{16} << 20), mapped + (size_t{16} << 20)};
    if (mapped != 0 && setrlimit(RLIMIT_AS, &limit) == 0) {
        char name[] = "large_array_probe";
        char mode[] = "allocate";
        char *arguments[] = {name, mode, nullptr};
        execv("/proc/self/exe", arguments);
    }
    std::printf("not started under a limit\n");
    return 3;
}

int AllocateSmallBlocks() {
    std::vector<char *> blocks;
    blocks.reserve(2048);
    size_t allocated = 0;
    int status = 0;
    while (allocated < (size_t{8} << 20)) {
        char *block = new (std::nothrow) char[4096];
        if (block == nullptr) {
            status = 1;
            break;
        }
        std::memset(block, 1, 4096);
        blocks.push_back(block);
        allocated += 4096;
    }
    for (char *block : blocks) {
        delete[] block;
    }
    std::printf(status == 0 ? "allocated %zu bytes\n" : "out of memory after %zu bytes\n",
                allocated);
    return status;
}

}  // namespace

int wmain(int argc, wchar_t **argv, wchar_t **) {
    if (argc > 1 && std::wstring(argv[1]) == L"limited") {
        return StartUnderLimit();
    }
    if (argc > 1 && std::wstring(argv[1]) == L"allocate") {
        return AllocateSmallBlocks();
    }
    ReleaseNull();
    using tavrel::allocator::kLargeBlockBytes;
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
        }
        if (reinterpret_cast<uintptr_t>(array.bytes) % alignof(std::max_align_t) != 0) {
            std::printf("array of %zu bytes at %p\n", count, static_cast<void *>(array.bytes));
            return 2;
        }
        std::memset(array.bytes, array.fill, count);
        live.push_back(array);
        if (live.size() > 64 || random() % 2 == 0) {
            const size_t which = random() % live.size();
            if (!Intact(live[which])) {
                return 1;
            }
            release(live[which]);
            live[which] = live.back();
            live.pop_back();
            ++checked;
        }
    }
    for (const Live &array : live) {
        if (!Intact(array)) {
            return 1;
        }
        release(array);
        ++checked;
    }
    std::printf("checked %zu arrays, %zu large\n", checked, large);
    return 0;
}
