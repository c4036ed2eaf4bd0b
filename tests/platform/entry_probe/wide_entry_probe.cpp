// A program on the POSIX entry, for the entry's tests. It writes, for each argument after the
// first, the code points wmain received in hex, one argument per line; then the arguments
// again through printf("%ls"), each followed by '|', and what each printf returned.
//
// With TAVREL_PROBE_PRECISION=<n> in its environment, the arguments are written through
// printf("%.*ls") with precision n instead.
//
// With TAVREL_PROBE_FAIL_FROM=<bytes> in its environment, every allocation through operator
// new of at least that many bytes throws std::bad_alloc, as when memory runs out.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tavrel/platform.h"

namespace {

size_t failFrom() {
    const char *text = std::getenv("TAVREL_PROBE_FAIL_FROM");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : SIZE_MAX;
}

// The precision that TAVREL_PROBE_PRECISION names, or -1 (none) when it is not set.
int precision() {
    const char *text = std::getenv("TAVREL_PROBE_PRECISION");
    return text != nullptr ? std::atoi(text) : -1;
}

}  // namespace

// malloc and free under operator new and delete, so the replacement stays consistent under
// the sanitizers too.
void *operator new(std::size_t size) {
    static const size_t limit = failFrom();
    if (size >= limit) {
        throw std::bad_alloc();
    }
    void *memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void *memory) noexcept {
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}

int wmain(int argc, wchar_t **argv, wchar_t **envp) {
    (void)envp;
    for (int i = 1; i < argc; ++i) {
        for (const wchar_t *c = argv[i]; *c != L'\0'; ++c) {
            printf("%X ", static_cast<unsigned>(*c));
        }
        printf("\n");
    }
    const int bytes = precision();
    for (int i = 1; i < argc; ++i) {
        const int written = bytes < 0 ? printf("%ls|", argv[i]) : printf("%.*ls|", bytes, argv[i]);
        printf("%d\n", written);
    }
    return 0;
}
