// The sockets libcurl holds open for the engine's transfers. libcurl creates and closes them
// through our open and close socket callbacks, so that a transfer can find the socket of its
// connection, fresh or reused from the connection cache, and ask the system when data last
// arrived on it. Engine thread only (libcurl's callbacks run there; the last closes run in the
// engine's destructor, after its thread has ended).
#pragma once

#include <chrono>
#include <optional>
#include <unordered_map>

#include <curl/curl.h>

namespace tavrel::winhttp {

class SocketRegistry {
  public:
    // Creates a socket for libcurl (close-on-exec); CURL_SOCKET_BAD when that fails.
    curl_socket_t open(const curl_sockaddr &address);
    // CURLOPT_CLOSESOCKETFUNCTION; `registry` is the SocketRegistry.
    static int onClose(void *registry, curl_socket_t socket);
    // The open socket connected from `localPort` to `peerIp`:`peerPort` (as libcurl's prereq
    // callback reports a connection), or CURL_SOCKET_BAD.
    curl_socket_t find(int localPort, const char *peerIp, int peerPort);
    bool isOpen(curl_socket_t socket) const { return sockets_.count(socket) != 0; }

  private:
    struct Endpoints {
        bool known = false;  // filled in once the socket is connected
        int localPort = 0;
        int peerPort = 0;
        int family = 0;
        unsigned char peerAddress[16] = {};
    };
    static bool readEndpoints(curl_socket_t socket, Endpoints &endpoints);

    std::unordered_map<curl_socket_t, Endpoints> sockets_;
};

// When the system last received data on `socket` (bytes of any kind: a part of a header line,
// chunk framing, TLS records); nullopt where it cannot tell.
std::optional<std::chrono::steady_clock::time_point> lastDataReceived(curl_socket_t socket);

}  // namespace tavrel::winhttp
