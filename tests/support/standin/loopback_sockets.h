// Raw loopback sockets for the failures that need no HTTP peer: a refused port, and a listener
// whose backlog is full so that a new connection attempt is never answered.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace tavrel::test {

inline int loopbackSocket(sockaddr_in &address) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd;
}

// A port on which nothing listens: bound to 127.0.0.1, port 0, then closed again.
inline uint16_t refusedPort() {
    sockaddr_in address;
    int fd = loopbackSocket(address);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

// A listener that never accepts, its backlog filled by connections of its own: the kernel
// drops further SYNs, so a client's connect stays pending until its time-out.
class SaturatedListener {
  public:
    SaturatedListener() {
        sockaddr_in address;
        listener_ = loopbackSocket(address);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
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

    uint16_t port() const { return port_; }

  private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace tavrel::test
