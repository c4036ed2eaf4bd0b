// bench_floor: the least work that tavrel's data model allows for one body, as a yardstick.
//
//   bench_floor HOST PORT BODY_BYTES normal|huge
//
// It asks the benchmark's server for the page, and then does exactly what no implementation of
// the data model can avoid, allocating its buffers the way the client does (a new[] array for
// the gathered bytes, a std::string for the narrow copy, a std::wstring for the wide one):
//   1. one copy out of the kernel's receive buffer, read(2) straight into the body array;
//   2. the narrow copy of the body;
//   3. the wide copy, each byte widened to one 4-byte character, written once;
//   4. the body written to standard output twice.
// It parses nothing: the server closes the connection after its reply, so the body is the last
// BODY_BYTES bytes of the stream. "huge" asks for transparent huge pages on the large buffers
// (madvise before their first touch); "normal" leaves them to the allocator.
//
// Exit status: 0 when the whole body arrived and was copied, 1 otherwise.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "write_all.h"

namespace {

using tavrel::bench::SendAll;
using tavrel::bench::WriteAll;

constexpr size_t kHugePage = size_t{2} << 20;
// Room for the response head in front of the body.
constexpr size_t kHeadRoom = 64 << 10;

bool gHugePages = false;

// Asks for huge pages on the whole 2 MiB pages inside [p, p + bytes); must run before the
// memory is first touched, or the kernel has already backed it with small pages.
void AdviseHugePages(void *p, size_t bytes) {
    if (!gHugePages || bytes < kHugePage) {
        return;
    }
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
}

int Connect(const char *host, const char *port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
    if (inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes or `capacity` bytes have arrived; returns the count read.
size_t ReadToEnd(int fd, char *buffer, size_t capacity) {
    size_t filled = 0;
    while (filled < capacity) {
        const ssize_t got = read(fd, buffer + filled, capacity - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        filled += static_cast<size_t>(got);
    }
    return filled;
}

// The wide copy: widens through a small block that stays in the first-level cache, so the large
// string's storage is written once (a resize() would zero it first, a second full pass).
void Widen(const char *bytes, size_t count, std::wstring &out) {
    out.reserve(count);
    AdviseHugePages(out.data(), (count + 1) * sizeof(wchar_t));
    wchar_t block[4096];
    while (count > 0) {
        const size_t n = count < 4096 ? count : 4096;
        for (size_t i = 0; i < n; ++i) {
            block[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
        }
        out.append(block, n);
        bytes += n;
        count -= n;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s HOST PORT BODY_BYTES normal|huge\n", argv[0]);
        return 1;
    }
    const size_t bodySize = std::strtoull(argv[3], nullptr, 10);
    gHugePages = std::strcmp(argv[4], "huge") == 0;

    const int fd = Connect(argv[1], argv[2]);
    if (fd < 0) {
        std::perror("bench_floor: connect");
        return 1;
    }
    static const char kRequest[] =
        "GET http://www.example.com/ HTTP/1.1\r\nHost: www.example.com\r\n"
        "User-Agent: bench_floor\r\nConnection: close\r\n\r\n";
    if (!SendAll(fd, kRequest, sizeof kRequest - 1)) {
        close(fd);
        return 1;
    }

    // 1. The body array, as the client allocates it: new[], one zero byte behind the data.
    const size_t capacity = bodySize + kHeadRoom;
    std::unique_ptr<char[]> received(new char[capacity + 1]);
    AdviseHugePages(received.get(), capacity + 1);
    const size_t total = ReadToEnd(fd, received.get(), capacity);
    close(fd);
    if (total < bodySize) {
        std::fprintf(stderr, "bench_floor: %zu bytes received, %zu expected\n", total, bodySize);
        return 1;
    }
    received[total] = '\0';
    const char *body = received.get() + (total - bodySize);

    // 2. The narrow copy.
    std::string narrow;
    narrow.reserve(bodySize);
    AdviseHugePages(narrow.data(), bodySize + 1);
    narrow.assign(body, bodySize);

    // 3. The wide copy.
    std::wstring wide;
    Widen(body, bodySize, wide);

    // 4. The body twice, as the end-of-body step and the completion callback write it.
    const bool written =
        WriteAll(STDOUT_FILENO, body, bodySize) && WriteAll(STDOUT_FILENO, narrow.data(), bodySize);

    // Reading the copies back keeps them observable, so no optimiser may drop them.
    const bool copied = narrow.size() == bodySize && wide.size() == bodySize &&
                        (bodySize == 0 || (static_cast<unsigned char>(narrow.back()) ==
                                               static_cast<wchar_t>(wide.back()) &&
                                           narrow.front() == body[0]));
    return written && copied ? 0 : 1;
}
