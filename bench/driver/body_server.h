// The benchmark's HTTP peer on loopback: every request, in origin form or in the absolute form
// that a client sends to its proxy, gets one "200 OK" whose body is the first `bodySize()` bytes
// of a fixed ASCII pattern (see BodyByte), with Content-Length, and then the connection closes.
//
// It binds 127.0.0.1 on an ephemeral port and serves from a small pattern block, so it adds no
// large memory of its own to the driver (which forks every measured child). Each connection has
// its own thread; every wait on a peer is bounded, and the destructor stops and joins them all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel::bench {

// The byte at `offset` of every body the server sends: lines of 63 printable characters and a
// line feed, never a zero byte.
char BodyByte(size_t offset);

class BodyServer {
  public:
    BodyServer();  // throws std::system_error when the socket cannot be set up
    ~BodyServer();
    BodyServer(const BodyServer &) = delete;
    BodyServer &operator=(const BodyServer &) = delete;

    uint16_t port() const { return port_; }
    // The body length for requests that arrive from now on.
    void setBodySize(size_t bytes) { bodySize_.store(bytes); }
    size_t bodySize() const { return bodySize_.load(); }
    // Responses written in full so far.
    size_t responsesCompleted() const { return completed_.load(); }

  private:
    void acceptLoop();
    void serve(int fd);

    int listener_ = -1;
    int stopRead_ = -1;  // readable once the server stops
    int stopWrite_ = -1;
    uint16_t port_ = 0;
    std::atomic<size_t> bodySize_{0};
    std::atomic<size_t> completed_{0};
    std::mutex mutex_;  // guards connections_
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace tavrel::bench
