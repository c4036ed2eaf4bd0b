/*
 * Answers HTTP requests on loopback, with one thread accepting connections and one more thread for
 * each connection. The constructor opens the stop pipe and the listener, learns the port, and only
 * then starts acceptLoop, which hands each accepted socket to serve. Every poll also watches the
 * stop pipe: the destructor writes a byte that nobody reads, so the read end stays readable and
 * wakes all the threads. The body size and the completion count are atomics, so the owner can use
 * them while connections run.
 */
#include "body_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "write_all.h"

namespace tavrel::bench {
namespace {

constexpr size_t kLineLength = 64;
// 1048576 / 64 = 16384 lines, so repeated blocks join without a seam: offset 1048576 again falls
// on the first character of kLine.
constexpr size_t kBlockSize = size_t{1} << 20;  // a whole number of lines
constexpr int kPeerWaitMs = 10000;
constexpr size_t kMaxHead = 64 << 10;

const char kLine[kLineLength + 1] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.\n";

// One block of the pattern; any body is this block repeated, cut at its length.
const std::string &PatternBlock() {
    static const std::string block = [] {
        std::string bytes(kBlockSize, '\0');
        for (size_t i = 0; i < kBlockSize; ++i) {
            bytes[i] = BodyByte(i);
        }
        return bytes;
    }();
    return block;
}

[[noreturn]] void ThrowErrno(const char *what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Waits until `fd` is ready for `events`; false on the stop signal, an error or the bound.
bool WaitFor(int fd, short events, int stopFd) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, kPeerWaitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // The stop signal wins even when the peer is ready too. A timeout returns 0, and a socket
        // reporting only POLLERR or POLLHUP has none of the requested bits, so both give false.
        return ready > 0 && fds[1].revents == 0 && (fds[0].revents & events) != 0;
    }
}

}  // namespace

char BodyByte(size_t offset) {
    return kLine[offset % kLineLength];
}

BodyServer::BodyServer() {
    PatternBlock();  // built here, not in a connection's time
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ThrowErrno("pipe2");
    }
    stopRead_ = pipeFds[0];
    stopWrite_ = pipeFds[1];

    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        ThrowErrno("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel pick a free port; getsockname then overwrites `address` with the
    // real one, which is why port_ is read last.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ThrowErrno("bind/listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

BodyServer::~BodyServer() {
    const char one = 1;
    (void)!write(stopWrite_, &one, 1);
    // The acceptor goes first: once it has ended nothing appends to connections_, so the loop
    // needs no lock. The descriptors are closed last because the threads still poll them.
    acceptor_.join();
    for (std::thread &connection : connections_) {
        connection.join();
    }
    close(listener_);
    close(stopRead_);
    close(stopWrite_);
}

void BodyServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back([this, fd] {
            serve(fd);
            close(fd);
        });
    }
}

// Reads one request head, answers it, then waits for the peer to close (bounded).
void BodyServer::serve(int fd) {
    // A reader that stops reading cuts the reply short instead of blocking the thread forever.
    const timeval sendBound{kPeerWaitMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendBound, sizeof sendBound);

    std::string head;
    char buffer[4096];
    // The blank line can be split between two reads, so the whole head is searched again after
    // each one.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kMaxHead || !WaitFor(fd, POLLIN, stopRead_)) {
            return;
        }
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        head.append(buffer, static_cast<size_t>(got));
    }

    // Read once, so that Content-Length and the body agree even if setBodySize is called during
    // the reply.
    const size_t bodySize = bodySize_.load();
    const std::string responseHead =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
        std::to_string(bodySize) + "\r\nConnection: close\r\n\r\n";
    // MSG_MORE lets the kernel join the head with the first body bytes; with an empty body nothing
    // follows, so the flag is left out.
    if (!SendAll(fd, responseHead.data(), responseHead.size(), bodySize > 0 ? MSG_MORE : 0)) {
        return;
    }
    const std::string &block = PatternBlock();
    for (size_t sent = 0; sent < bodySize;) {
        // A body of 2.5 MiB goes out as 1 MiB, 1 MiB and 512 KiB.
        const size_t n = std::min(block.size(), bodySize - sent);
        if (!SendAll(fd, block.data(), n, 0)) {
            return;
        }
        sent += n;
    }
    completed_.fetch_add(1);

    // Ends the sending side only, then reads until the peer closes. Closing with unread input
    // could reset the connection and lose body bytes still on their way.
    shutdown(fd, SHUT_WR);
    while (WaitFor(fd, POLLIN, stopRead_) && recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

}  // namespace tavrel::bench
