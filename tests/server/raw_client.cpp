/*
 * Drives one blocking loopback socket with time limits on its reads. Each read goes through
 * readOnce, which polls before it receives; state turns the result into an End, and the longer
 * reads loop over these two. Those loops fix a deadline once and pass on only the time left, so
 * many small reads cannot stretch the caller's bound. Sending has no such bound.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavrel::test {

namespace {
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds leftUntil(Clock::time_point deadline) {
    // Clamped at zero because poll takes a negative timeout as "wait forever".
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}
}  // namespace

RawClient::RawClient(uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (socket_ >= 0 &&
        ::connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

RawClient::~RawClient() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

bool RawClient::send(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

long RawClient::readOnce(char *into, size_t capacity, std::chrono::milliseconds bound) {
    pollfd entry{socket_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(bound.count()));
    if (ready == 0) {
        return -2;
    }
    if (ready < 0) {
        return -1;
    }
    return static_cast<long>(::recv(socket_, into, capacity, 0));
}

std::string RawClient::readExactly(size_t count, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    std::string bytes;
    std::string piece(64 * 1024, '\0');
    while (bytes.size() < count) {
        // Never asks for more than is still missing, so surplus bytes stay in the socket for the
        // next read.
        const long got = readOnce(piece.data(), std::min(piece.size(), count - bytes.size()),
                                  leftUntil(deadline));
        if (got <= 0) {
            break;
        }
        bytes.append(piece.data(), static_cast<size_t>(got));
    }
    return bytes;
}

std::string RawClient::readResponse(std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    std::string bytes;
    size_t headEnd;
    while ((headEnd = bytes.find("\r\n\r\n")) == std::string::npos) {
        // state reports Open both for new bytes and for a timeout, so the clock must be checked as
        // well.
        if (Clock::now() >= deadline || state(leftUntil(deadline), &bytes) != End::Open) {
            return bytes;
        }
    }
    const auto field = bytes.find("Content-Length: ");
    // The field name with its colon and space is 16 characters, and stoul stops at the first
    // non-digit. A missing field gives npos, which is not below headEnd, so the length is 0.
    const size_t length =
        field < headEnd ? std::stoul(bytes.substr(field + 16, headEnd - field - 16)) : 0;
    const size_t total = headEnd + 4 + length;
    if (bytes.size() < total) {
        bytes += readExactly(total - bytes.size(), leftUntil(deadline));
    }
    return bytes;
}

std::string RawClient::readToEnd(std::chrono::milliseconds bound, End *end) {
    const auto deadline = Clock::now() + bound;
    std::string bytes;
    End how = End::Open;
    while (how == End::Open && Clock::now() < deadline) {
        how = state(leftUntil(deadline), &bytes);
    }
    if (end != nullptr) {
        *end = how;
    }
    return bytes;
}

RawClient::End RawClient::state(std::chrono::milliseconds bound, std::string *extra) {
    char piece[64 * 1024];
    const long got = readOnce(piece, sizeof piece, bound);
    if (got > 0) {
        if (extra != nullptr) {
            extra->append(piece, static_cast<size_t>(got));
        }
        return End::Open;
    }
    if (got == 0) {
        return End::Eof;
    }
    if (got == -2) {
        return End::Open;
    }
    // errno is still the one left by the failed poll or recv, as no other call comes between.
    return errno == ECONNRESET ? End::Reset : End::Error;
}

}  // namespace tavrel::test
