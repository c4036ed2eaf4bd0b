/*
 * Carries bytes over one socket, either directly or through OpenSSL, with the same loop in each
 * operation: try the call, and if it would block, wait in poll() for the socket or the stop
 * signal, then try again. handshake() comes before reads and writes on a TLS stream. Once
 * release() has run, `socket_` is -1 and the other operations return at once.
 */
#include "server/connection_stream.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavrel::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadPiece = 64 * 1024;
// SSL_write takes an int; larger writes go out in pieces of this size.
constexpr size_t kTlsWritePiece = 1024 * 1024;
constexpr std::chrono::milliseconds kCloseDrainBound{2000};

// Clamped at 0, because poll() takes a negative timeout as "wait forever" and a passed deadline
// would then block.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

// A null `tls` leaves `ssl_` empty, which is how the other methods recognise plain TCP. When TLS
// setup fails `ssl_` is empty too, but the socket is closed as well, so the stream cannot be
// mistaken for a plain one.
ConnectionStream::ConnectionStream(int socket, SSL_CTX *tls, const StopSignal &stop)
    : socket_(socket), stop_(stop) {
    if (tls != nullptr) {
        ssl_.reset(SSL_new(tls));
        if (!ssl_ || SSL_set_fd(ssl_.get(), socket_) != 1) {
            ssl_.reset();
            ERR_clear_error();
            release();  // a TLS stream that cannot be set up is simply dead
        } else {
            SSL_set_accept_state(ssl_.get());
        }
    }
}

ConnectionStream::~ConnectionStream() {
    release();
}

// May run more than once: closeInOrder() and abort() call it before the destructor does. The SSL
// object goes first, while its descriptor is still open; SSL_set_fd does not hand over the
// descriptor, so it is closed here.
void ConnectionStream::release() {
    ssl_.reset();
    ERR_clear_error();  // the error queue is per thread; leave it clean for the next user
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

// A negative `timeoutMs` waits without limit. The deadline is fixed once, so a wait interrupted by
// a signal resumes with the time left rather than the full timeout.
ConnectionStream::Wait ConnectionStream::waitFor(short events, int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd entries[2] = {{socket_, events, 0}, {stop_.descriptor(), POLLIN, 0}};
        const int ready = ::poll(entries, 2, timeoutMs < 0 ? -1 : millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // The stop signal is checked before the socket, so a stop wins even when the peer has data
        // ready.
        if (ready < 0 || entries[1].revents != 0) {
            return Wait::Ended;
        }
        if (ready == 0) {
            return Wait::TimedOut;
        }
        // POLLERR/POLLHUP count as ready: the next read or write reports what happened.
        return Wait::Ready;
    }
}

// Must directly follow the SSL call that gave `result`, since SSL_get_error looks at the thread's
// error queue as well as the result. Clearing the queue on failure keeps an old error from being
// blamed on a later call.
short ConnectionStream::tlsWaitEvents(int result) const {
    switch (SSL_get_error(ssl_.get(), result)) {
        case SSL_ERROR_WANT_READ:
            return POLLIN;
        case SSL_ERROR_WANT_WRITE:
            return POLLOUT;
        default:
            ERR_clear_error();
            return 0;
    }
}

bool ConnectionStream::handshake() {
    if (socket_ < 0) {
        return false;
    }
    if (!ssl_) {
        return true;
    }
    // SSL_accept keeps its progress in the SSL object, so calling it again after each wait
    // continues the same handshake.
    for (;;) {
        const int result = SSL_accept(ssl_.get());
        if (result == 1) {
            return true;
        }
        // A client that rejects our certificate ends up here: not an error of the server.
        const short events = tlsWaitEvents(result);
        if (events == 0 || waitFor(events, -1) != Wait::Ready) {
            return false;
        }
    }
}

ConnectionStream::ReadResult ConnectionStream::readSome(std::string &into,
                                                        std::chrono::milliseconds bound) {
    if (socket_ < 0) {
        return ReadResult::Ended;
    }
    const bool forever = bound.count() < 0;
    // A bound of 0 still makes one read attempt, then a poll that does not block.
    const auto deadline = Clock::now() + (forever ? std::chrono::milliseconds(0) : bound);
    char piece[kReadPiece];
    for (;;) {
        short events = POLLIN;
        if (ssl_) {
            // Reading comes before waiting because OpenSSL may already hold decrypted bytes that
            // poll() cannot see on the socket.
            const int got = SSL_read(ssl_.get(), piece, sizeof piece);
            if (got > 0) {
                into.append(piece, static_cast<size_t>(got));
                return ReadResult::Data;
            }
            // A TLS read can need the socket to be writable, so the event to wait for comes from
            // OpenSSL rather than being fixed to POLLIN.
            events = tlsWaitEvents(got);
            if (events == 0) {
                return ReadResult::Ended;  // close_notify, EOF or a broken stream
            }
        } else {
            const ssize_t got = ::recv(socket_, piece, sizeof piece, 0);
            if (got > 0) {
                into.append(piece, static_cast<size_t>(got));
                return ReadResult::Data;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return ReadResult::Ended;
            }
        }
        switch (waitFor(events, forever ? -1 : millisecondsUntil(deadline))) {
            case Wait::Ready:
                break;
            case Wait::TimedOut:
                return ReadResult::TimedOut;
            case Wait::Ended:
                return ReadResult::Ended;
        }
    }
}

bool ConnectionStream::writeAll(const char *data, size_t size) {
    if (socket_ < 0) {
        return false;
    }
    while (size > 0) {
        short events = POLLOUT;
        if (ssl_) {
            const int piece = static_cast<int>(std::min(size, kTlsWritePiece));
            // OpenSSL expects a blocked write to be repeated with the same buffer and length;
            // `data` and `size` change only after progress, so the retry matches.
            const int written = SSL_write(ssl_.get(), data, piece);
            if (written > 0) {
                data += written;
                size -= static_cast<size_t>(written);
                continue;
            }
            events = tlsWaitEvents(written);
            if (events == 0) {
                return false;
            }
        } else {
            // MSG_NOSIGNAL makes a write to a departed peer fail with EPIPE instead of raising
            // SIGPIPE, which ends the process by default.
            const ssize_t written = ::send(socket_, data, size, MSG_NOSIGNAL);
            if (written > 0) {
                data += written;
                size -= static_cast<size_t>(written);
                continue;
            }
            if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return false;  // EPIPE, ECONNRESET: the peer has gone
            }
        }
        if (waitFor(events, -1) != Wait::Ready) {
            return false;
        }
    }
    return true;
}

void ConnectionStream::closeInOrder() {
    if (socket_ < 0) {
        return;
    }
    // One deadline serves the waits of both the TLS shutdown and the drain, so a silent peer does
    // not get the full bound twice.
    const auto deadline = Clock::now() + kCloseDrainBound;
    if (ssl_) {
        for (;;) {
            const int result = SSL_shutdown(ssl_.get());
            if (result >= 0) {
                break;  // close_notify sent; the peer's own is not awaited
            }
            const short events = tlsWaitEvents(result);
            if (events == 0 || waitFor(events, millisecondsUntil(deadline)) != Wait::Ready) {
                break;
            }
        }
    }
    ::shutdown(socket_, SHUT_WR);
    char sink[kReadPiece];
    for (;;) {
        // Read straight from the socket even under TLS: the bytes are thrown away, so there is no
        // need to decrypt them.
        const ssize_t got = ::recv(socket_, sink, sizeof sink, 0);
        if (got > 0 || (got < 0 && errno == EINTR)) {
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            break;
        }
        if (waitFor(POLLIN, millisecondsUntil(deadline)) != Wait::Ready) {
            break;
        }
    }
    release();
}

void ConnectionStream::abort() {
    if (socket_ < 0) {
        return;
    }
    // Lingering for zero seconds makes close() drop unsent data and send RST instead of FIN.
    const linger immediate{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &immediate, sizeof immediate);
    release();
}

// Returns with the socket still open; it is closed when the stream is destroyed.
void ConnectionStream::holdOpen() {
    char sink[kReadPiece];
    while (socket_ >= 0 && waitFor(POLLIN, -1) == Wait::Ready) {
        // Whatever the peer sends is dropped; the stream is never used again.
        const ssize_t got = ::recv(socket_, sink, sizeof sink, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return;
        }
    }
}

}  // namespace tavrel::test
