// Reply shapes that several tables script: a head sent apart from what follows it, and a head
// of an exact size.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "server/scripted_server.h"

namespace tavrel::test {

// A reply that sends `head`, lets the client take it in, then sends `rest` and closes. The pause
// makes sure the head is handed over before a fault in the rest is seen, so the failure lands on
// the data query rather than on the receive.
inline Reply headThenBody(const std::string &head, const std::string &rest) {
    using namespace std::chrono_literals;
    return Reply().send(head).pause(200ms).send(rest).pause(100ms).close();
}

// A head of exactly `total` bytes (status line to blank line included), padded by one header.
inline std::string headOfSize(size_t total, size_t bodyLength) {
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodyLength) +
                              "\r\nConnection: close\r\nX-Padding: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(total - start.size() - end.size(), 'p') + end;
}

}  // namespace tavrel::test
