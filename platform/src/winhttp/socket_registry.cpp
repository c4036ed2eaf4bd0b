/*
 * Tracks the sockets that libcurl opens and closes, so that a transfer can recognise its
 * connection by its addresses. open() enters a socket with unknown endpoints, find() fills them in
 * once it is connected, and onClose() drops the entry. The map has no lock and relies on its
 * callers staying on one thread. lastDataReceived() stands apart from the map and asks the kernel
 * about a single socket.
 */
#include "winhttp/socket_registry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace tavrel::winhttp {

curl_socket_t SocketRegistry::open(const curl_sockaddr &address) {
    const int fd = ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
    if (fd < 0) {
        return CURL_SOCKET_BAD;
    }
    // Adding the entry can throw for lack of memory, and an exception must not travel through
    // libcurl's C code. The descriptor is closed first, or it would leak.
    try {
        sockets_[fd] = Endpoints{};
    } catch (...) {
        ::close(fd);
        return CURL_SOCKET_BAD;
    }
    return fd;
}

int SocketRegistry::onClose(void *registry, curl_socket_t socket) {
    // The entry goes before the descriptor is closed, because the system may give the same number
    // to a new socket, which must not inherit old endpoints.
    static_cast<SocketRegistry *>(registry)->sockets_.erase(socket);
    return ::close(socket);
}

bool SocketRegistry::readEndpoints(curl_socket_t socket, Endpoints &endpoints) {
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 ||
        ::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0) {
        return false;  // not connected (yet)
    }
    endpoints.family = peer.ss_family;
    if (peer.ss_family == AF_INET) {
        const auto &p = reinterpret_cast<const sockaddr_in &>(peer);
        std::memcpy(endpoints.peerAddress, &p.sin_addr, sizeof p.sin_addr);
        endpoints.peerPort = ntohs(p.sin_port);
        // Both ends of a socket share one address family, so the peer's family also tells how to
        // read the local address.
        endpoints.localPort = ntohs(reinterpret_cast<const sockaddr_in &>(local).sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto &p = reinterpret_cast<const sockaddr_in6 &>(peer);
        std::memcpy(endpoints.peerAddress, &p.sin6_addr, sizeof p.sin6_addr);
        endpoints.peerPort = ntohs(p.sin6_port);
        endpoints.localPort = ntohs(reinterpret_cast<const sockaddr_in6 &>(local).sin6_port);
    } else {
        return false;
    }
    // Set last, so a socket that could not be read stays unknown and is tried again at the next
    // find().
    endpoints.known = true;
    return true;
}

curl_socket_t SocketRegistry::find(int localPort, const char *peerIp, int peerPort) {
    unsigned char wanted[16] = {};
    int family = AF_INET;
    if (inet_pton(AF_INET, peerIp, wanted) != 1) {
        family = AF_INET6;
        if (inet_pton(AF_INET6, peerIp, wanted) != 1) {
            return CURL_SOCKET_BAD;
        }
    }
    const size_t addressBytes = family == AF_INET ? 4 : 16;
    for (auto &[socket, endpoints] : sockets_) {
        // Endpoints are read once and then cached. Sockets still connecting are skipped, such as
        // the slower ones of several parallel attempts.
        if (!endpoints.known && !readEndpoints(socket, endpoints)) {
            continue;
        }
        if (endpoints.localPort == localPort && endpoints.peerPort == peerPort &&
            endpoints.family == family &&
            std::memcmp(endpoints.peerAddress, wanted, addressBytes) == 0) {
            return socket;
        }
    }
    return CURL_SOCKET_BAD;
}

std::optional<std::chrono::steady_clock::time_point> lastDataReceived(curl_socket_t socket) {
#if defined(__linux__)
    tcp_info info{};
    socklen_t length = sizeof info;
    // A kernel may fill in less of tcp_info than the headers declare, so the returned length must
    // reach past the field before it is used.
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv) {
        return std::nullopt;
    }
    // Milliseconds since the last segment carrying data arrived.
    return std::chrono::steady_clock::now() - std::chrono::milliseconds(info.tcpi_last_data_recv);
#else
    (void)socket;
    return std::nullopt;
#endif
}

}  // namespace tavrel::winhttp
