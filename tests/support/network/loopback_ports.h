// Loopback ports for the failures that need no HTTP peer: a port that refuses connections, and
// a listener whose backlog is full so that a new connection attempt is never answered. Both
// bind 127.0.0.1, port 0, and hold their sockets for their lifetime, so no other program can
// take the port while the test runs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::test {

namespace detail {

// Binds a new TCP socket to 127.0.0.1, port 0. Returns the socket (or -1) and sets `port` to
// the one the kernel chose, or 0 when the socket could not be bound; `address` holds it too.
inline int boundLoopbackSocket(sockaddr_in &address, uint16_t &port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    return fd;
}

}  // namespace detail

// Bound but never listening: every connection to it is refused.
class ClosedPort {
  public:
    ClosedPort() {
        sockaddr_in address;
        fd_ = detail::boundLoopbackSocket(address, port_);
    }
    ~ClosedPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    // 0 when no port could be reserved.
    uint16_t port() const { return port_; }
    std::string url(const std::string &userInfo = "") const {
        return "http://" + userInfo + "127.0.0.1:" + std::to_string(port_);
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A listener that never accepts, its backlog filled by connections of its own: the kernel
// drops further SYNs, so a client's connect stays pending until its time-out.
class SaturatedListener {
  public:
    SaturatedListener() {
        sockaddr_in address;
        uint16_t port = 0;
        listener_ = detail::boundLoopbackSocket(address, port);
        if (port == 0 || ::listen(listener_, 0) != 0) {
            return;
        }
        port_ = port;
        for (int i = 0; i < 8; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            fillers_.push_back(fd);
        }
    }
    ~SaturatedListener() {
        for (int fd : fillers_) {
            ::close(fd);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }
    SaturatedListener(const SaturatedListener &) = delete;
    SaturatedListener &operator=(const SaturatedListener &) = delete;

    // 0 when no listener could be set up.
    uint16_t port() const { return port_; }

  private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace tavrel::test
