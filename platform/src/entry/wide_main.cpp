// The POSIX entry point: converts the arguments and the environment to wide strings and hands
// them to the program's wmain.
//
// Both directions of text use the charset of CP_ACP, whether or not the environment's locale
// is installed: the arguments and the environment are decoded by MultiByteToWideChar(CP_ACP),
// and wide output (printf "%S"/"%ls") is encoded by the C library's locale when LC_CTYPE, taken
// from the environment, has that charset, or else by iconv in that charset (see
// ansi_wide_output.h). A UTF-8 locale that is not installed falls back to "C.UTF-8".
//
// A standard stream that the caller closed is held by /dev/null opened for reading, before
// anything else opens a file: otherwise the first socket or pipe the stand-in opens would take
// its number, and the program's output would go there. Writes to it then fail with EBADF, as
// they would on the closed stream, and the program can say so.
//
// The exit status is wmain's; when the arguments or the environment cannot be converted for
// lack of memory, the entry says so on standard error, runs nothing and exits with 0, the
// status of every other outcome of the program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "charset/charset_name.h"
#include "entry/ansi_wide_output.h"
#include "tavrel/posix/winhttp.h"

namespace {

// Decodes `text` as CP_ACP does. When CP_ACP names a charset iconv does not know, each byte
// stands for itself (U+0000..U+00FF), so no argument is lost or rejected. Throws std::bad_alloc.
std::wstring widen(const char *text) {
    const size_t length = std::strlen(text);
    if (length == 0) {
        return std::wstring();
    }
    const int needed = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    if (needed > 0) {
        std::wstring wide(static_cast<size_t>(needed), L'\0');
        if (MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), needed) ==
            needed) {
            return wide;
        }
    }
    if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) {
        throw std::bad_alloc();
    }
    std::wstring wide;
    wide.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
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

// Makes wide output use the charset of CP_ACP; see the top of this file.
void useAnsiCharsetForWideOutput() {
    const std::string charset = tavrel::charset::ansiCharsetName();
    if (std::setlocale(LC_CTYPE, "") != nullptr && tavrel::entry::localeEncodes(charset)) {
        return;
    }
    if (tavrel::charset::isUtf8Name(charset) && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr &&
        tavrel::entry::localeEncodes(charset)) {
        return;
    }
    WCHAR probe;
    if (MultiByteToWideChar(CP_ACP, 0, "a", 1, &probe, 1) == 1) {
        tavrel::entry::encodeWideOutputAsAnsi();
    }
    // Otherwise iconv does not know the charset either: the locale stays as it is.
}

// Gives each closed standard stream (0, 1, 2) a read-only /dev/null; see the top of this file.
// open() takes the lowest free number, so going up from 0 puts each where it belongs.
void holdClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::close(held);
        }
    }
}

}  // namespace

int main(int argc, char **argv, char **envp) {
    holdClosedStandardStreams();
    useAnsiCharsetForWideOutput();
    std::unique_ptr<WideStrings> arguments;
    std::unique_ptr<WideStrings> environment;
    try {
        arguments = std::make_unique<WideStrings>(widenAll(argv, static_cast<size_t>(argc)));
        environment = std::make_unique<WideStrings>(widenAll(envp, countEntries(envp)));
    } catch (const std::bad_alloc &) {
        std::fputs("out of memory while reading the command line and environment\n", stderr);
        return 0;
    }
    // Both copies live until wmain returns; exit() from inside it leaves them to the system.
    return wmain(argc, arguments->pointers.data(), environment->pointers.data());
}
