// Writes a whole buffer to a descriptor, retrying after signals and partial writes.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tavrel::bench {

// `writeSome(bytes, count)` writes at most count bytes and returns what write(2) would. False
// when the descriptor fails or stops taking bytes.
template <typename WriteSome>
bool WriteAllWith(WriteSome writeSome, const char *bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = writeSome(bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

inline bool WriteAll(int fd, const char *bytes, size_t count) {
    return WriteAllWith([fd](const char *b, size_t n) { return write(fd, b, n); }, bytes, count);
}

// A socket write that never raises SIGPIPE; `flags` are send(2)'s (e.g. MSG_MORE).
inline bool SendAll(int fd, const char *bytes, size_t count, int flags = 0) {
    return WriteAllWith(
        [fd, flags](const char *b, size_t n) { return send(fd, b, n, MSG_NOSIGNAL | flags); },
        bytes, count);
}

}  // namespace tavrel::bench
