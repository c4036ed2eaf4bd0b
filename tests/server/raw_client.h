// A plain loopback TCP client for the server's tests: blocking socket, every read bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tavrel::test {

class RawClient {
  public:
    enum class End { Open, Eof, Reset, Error };

    explicit RawClient(uint16_t port);  // connects to 127.0.0.1:port; check connected()
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return socket_ >= 0; }
    bool send(const std::string &bytes);
    // Reads until `count` bytes have been gathered (or the stream ends or the bound passes).
    std::string readExactly(size_t count, std::chrono::milliseconds bound);
    // Reads one response framed by Content-Length (head and body); what came when it falls short.
    std::string readResponse(std::chrono::milliseconds bound);
    // Reads until the peer closes or resets (or the bound passes); `end` tells which.
    std::string readToEnd(std::chrono::milliseconds bound, End *end = nullptr);
    // Waits up to `bound` for one read: Open while the stream stays open (bytes that came are
    // appended to `extra`), else how it ended.
    End state(std::chrono::milliseconds bound, std::string *extra = nullptr);

  private:
    // One read with a bound: >0 bytes read, 0 EOF, -1 error (errno kept), -2 timed out.
    long readOnce(char *into, size_t capacity, std::chrono::milliseconds bound);

    int socket_ = -1;
};

}  // namespace tavrel::test
