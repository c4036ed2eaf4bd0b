// One accepted connection's byte stream, plain TCP or TLS over it, on a non-blocking socket.
// Every wait in here also watches the server's StopSignal, so a connection thread blocked on a
// slow or silent peer returns as soon as the server stops. A peer that goes away is not an
// error: the call just reports that the stream has ended. Used by one thread only.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <string>

#include "server/openssl_handles.h"
#include "server/stop_signal.h"

namespace tavrel::test {

class ConnectionStream {
  public:
    enum class ReadResult { Data, TimedOut, Ended };

    // Takes ownership of `socket`; with a TLS context the stream speaks TLS once handshake()
    // succeeds.
    ConnectionStream(int socket, SSL_CTX *tls, const StopSignal &stop);
    ~ConnectionStream();
    ConnectionStream(const ConnectionStream &) = delete;
    ConnectionStream &operator=(const ConnectionStream &) = delete;

    // The TLS server handshake (nothing for plain TCP); false when it fails or the server stops.
    bool handshake();
    // Appends what arrives to `into`, waiting at most `bound` (negative: until the peer or the
    // server ends it).
    ReadResult readSome(std::string &into, std::chrono::milliseconds bound);
    // Writes every byte, straight from `data`; false when the stream ended first.
    bool writeAll(const char *data, size_t size);
    // Closes in order: TLS close_notify, FIN, then reads and drops what the peer still sends
    // until it closes too (briefly), so that nothing unread turns the close into a reset.
    void closeInOrder();
    // Aborts with a reset (SO_LINGER 0).
    void abort();
    // Sends nothing and keeps the connection until the server stops or the peer leaves.
    void holdOpen();

  private:
    enum class Wait { Ready, TimedOut, Ended };
    Wait waitFor(short events, int timeoutMs) const;
    // Maps an SSL_ERROR_WANT_* to the poll event it waits for, 0 for anything else.
    short tlsWaitEvents(int result) const;
    void release();

    int socket_;
    SslHandle ssl_;
    const StopSignal &stop_;
};

}  // namespace tavrel::test
