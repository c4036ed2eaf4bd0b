// The POSIX entry point: converts the arguments and the environment to wide strings and hands
// them to the program's wmain.
//
// LC_CTYPE is taken from the environment and kept for the whole run: the same setting decodes
// the arguments here and encodes the program's wide output (printf "%S"/"%ls"), which is what a
// user of the terminal expects. A UTF-8 locale that is not installed falls back to "C.UTF-8";
// any other locale that is not installed leaves the "C" locale, where ASCII still converts both
// ways.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "entry/allocator_policy.h"
#include "kernel/charset_name.h"
#include "tavrel/posix/winhttp.h"

namespace {

// Decodes `text` with the C library's multibyte conversion for the current LC_CTYPE. A byte that
// does not decode stands for itself (U+0000..U+00FF), so no argument is lost or rejected.
std::wstring widen(const char *text) {
    std::wstring wide;
    const size_t length = std::strlen(text);
    wide.reserve(length);
    std::mbstate_t state{};
    size_t i = 0;
    while (i < length) {
        wchar_t character;
        const size_t used = std::mbrtowc(&character, text + i, length - i, &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) {
            // Invalid or cut-short sequence: take one byte as it is and start afresh.
            wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
            state = std::mbstate_t{};
            ++i;
            continue;
        }
        wide.push_back(character);
        i += used;
    }
    return wide;
}

// Owns the wide copies; `pointers` is the null-terminated array handed to wmain and points into
// `texts`, so the object stays where it was built (no copy, no move).
struct WideStrings {
    std::vector<std::wstring> texts;
    std::vector<wchar_t *> pointers;

    explicit WideStrings(std::vector<std::wstring> converted) : texts(std::move(converted)) {
        pointers.reserve(texts.size() + 1);
        for (std::wstring &text : texts) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
    }
    WideStrings(const WideStrings &) = delete;
    WideStrings &operator=(const WideStrings &) = delete;
};

std::vector<std::wstring> widenAll(char **strings, size_t count) {
    std::vector<std::wstring> converted;
    converted.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        converted.push_back(widen(strings[i]));
    }
    return converted;
}

size_t countEntries(char **strings) {
    size_t count = 0;
    while (strings != nullptr && strings[count] != nullptr) {
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char **argv, char **envp) {
    tavrel::entry::applyAllocatorPolicy();
    if (std::setlocale(LC_CTYPE, "") == nullptr &&
        tavrel::kernel::isUtf8Name(tavrel::kernel::ansiCharsetName())) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    std::unique_ptr<WideStrings> arguments;
    std::unique_ptr<WideStrings> environment;
    try {
        arguments = std::make_unique<WideStrings>(widenAll(argv, static_cast<size_t>(argc)));
        environment = std::make_unique<WideStrings>(widenAll(envp, countEntries(envp)));
    } catch (const std::bad_alloc &) {
        std::fputs("out of memory while reading the command line and environment\n", stderr);
        return 1;
    }
    // Both copies live until wmain returns; exit() from inside it leaves them to the system.
    return wmain(argc, arguments->pointers.data(), environment->pointers.data());
}
