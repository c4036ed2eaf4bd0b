#include "server/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "server/connection_reuse.h"
#include "server/connection_stream.h"
#include "server/reply_player.h"
#include "server/request_head.h"
#include "server/request_reader.h"
#include "server/stop_signal.h"
#include "server/tls_server_context.h"

namespace tavrel::test {

namespace {

using namespace std::chrono_literals;

// How often the accepting thread joins the threads of finished connections when idle.
constexpr int kReapIntervalMs = 200;

[[noreturn]] void throwErrno(const char *what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Server threads never take SIGPIPE: OpenSSL writes to the socket without MSG_NOSIGNAL, and a
// peer that has gone away must only end its connection. Threads inherit the mask.
void blockSigpipeInThisThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

struct ScriptedServer::Impl {
    struct Connection {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    explicit Impl(const ServerIdentity *identity);
    ~Impl();

    void acceptLoop();
    void reapFinished(bool all);
    void serve(int socket);
    std::shared_ptr<const Reply> replyFor(const std::string &target) const;

    SslContextHandle tls;
    StopSignal stop;
    // Written in the constructor before the acceptor starts. From then on the acceptor alone uses
    // and closes the listener, and the port is only read, so neither needs a lock.
    int listener = -1;
    uint16_t port = 0;
    std::thread acceptor;

    std::mutex connectionsMutex;
    std::list<std::unique_ptr<Connection>> connections;  // the acceptor adds and reaps

    mutable std::mutex routesMutex;
    // Shared ownership lets a reply be replaced while a connection is still playing the old one.
    std::map<std::string, std::shared_ptr<const Reply>> routes;
    std::shared_ptr<const Reply> fallback;

    mutable std::mutex requestsMutex;
    mutable std::condition_variable requestArrived;
    std::vector<RecordedRequest> requests;

    std::atomic<size_t> accepted{0};
    std::atomic<size_t> repliesPlayed{0};
};

ScriptedServer::Impl::Impl(const ServerIdentity *identity)
    : fallback(std::make_shared<const Reply>(Reply::withLength(404, "not found"))) {
    if (identity != nullptr) {
        tls = makeTlsServerContext(*identity);
    }
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        throwErrno("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    // A suite opens a connection for every hop, and each leaves its port in TIME_WAIT for a
    // minute; without this, a port the system chooses for the listener must be free of those
    // too, and a busy machine's range runs out ("Address already in use" on a bind to port 0).
    const int reuse = 1;
    if (::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        const int error = errno;
        ::close(listener);
        throw std::system_error(error, std::generic_category(), "listening on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    try {
        acceptor = std::thread([this] { acceptLoop(); });
    } catch (...) {
        ::close(listener);
        throw;
    }
}

// Stops within a bound: every wait of every server thread includes the stop signal.
ScriptedServer::Impl::~Impl() {
    // The join must come before the final reaping: once the acceptor has ended, nothing can add a
    // connection that would be missed.
    stop.raise();
    acceptor.join();  // closes the listener on its way out
    reapFinished(true);
}

// Moves the records out under the lock and joins after releasing it. With `all` false, the threads
// taken have already set their flag, so the joins are short; with `all` true, this waits for each
// thread to end.
void ScriptedServer::Impl::reapFinished(bool all) {
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        for (auto it = connections.begin(); it != connections.end();) {
            if (all || (*it)->finished.load()) {
                done.push_back(std::move(*it));
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &connection : done) {
        connection->thread.join();
    }
}

void ScriptedServer::Impl::acceptLoop() {
    blockSigpipeInThisThread();
    for (;;) {
        pollfd entries[2] = {{listener, POLLIN, 0}, {stop.descriptor(), POLLIN, 0}};
        const int ready = ::poll(entries, 2, kReapIntervalMs);
        // Checked before the listener, so no further connection is accepted once the stop is
        // raised.
        if (entries[1].revents != 0) {
            break;
        }
        reapFinished(false);
        if (ready <= 0) {
            continue;
        }
        // The listener is non-blocking, so a client that left after poll reported it gives an
        // error here instead of blocking the loop. On Linux an accepted socket does not inherit
        // these flags, so they are passed again.
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            // The waiting connection keeps the listener readable, so without this pause the loop
            // would spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                stop.sleepFor(10ms);  // out of descriptors: let finished connections go first
            }
            continue;
        }
        accepted.fetch_add(1);
        // Turns off Nagle's algorithm, so small writes such as single trickled bytes are not held
        // back to be merged.
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The record is listed before its thread starts, so that a thread never runs unlisted
        // (and unjoined); it is taken out again if the thread cannot start.
        std::lock_guard<std::mutex> lock(connectionsMutex);
        try {
            connections.push_back(std::make_unique<Connection>());
        } catch (...) {
            ::close(socket);
            continue;
        }
        // Stays valid when the list changes or the record moves to the reaper's list, because only
        // the unique_ptr moves, not the Connection.
        Connection *self = connections.back().get();
        try {
            self->thread = std::thread([this, self, socket] {
                serve(socket);
                // Must stay the last step: once it is set, the acceptor may join this thread and
                // destroy the record.
                self->finished.store(true);
            });
        } catch (...) {
            connections.pop_back();
            ::close(socket);  // no thread for it: the peer sees the connection close
        }
    }
    ::close(listener);
    listener = -1;
}

// Runs on the connection's own thread; owns the socket through `stream` and ends it on every
// path. Nothing escapes: a failure of the server's own (memory) just ends the connection.
void ScriptedServer::Impl::serve(int socket) {
    try {
        ConnectionStream stream(socket, tls.get(), stop);
        if (!stream.handshake()) {
            return;
        }
        // Lives as long as the connection, so bytes that follow a body with Content-Length are
        // kept for the next request.
        std::string pending;
        for (;;) {
            std::optional<RecordedRequest> request = readRequest(stream, pending);
            if (!request) {
                return;
            }
            // Both the reply and the reuse decision need the request, so they are worked out
            // before it is moved into the record.
            const std::shared_ptr<const Reply> reply = replyFor(request->target);
            const bool reusable = connectionReusableAfter(*request, *reply);
            {
                std::lock_guard<std::mutex> lock(requestsMutex);
                // Recorded before the reply is played, so a client that has its response will find
                // its request in requests().
                requests.push_back(std::move(*request));
            }
            requestArrived.notify_all();

            const bool open = playReply(*reply, stream, stop);
            repliesPlayed.fetch_add(1);
            if (!open) {
                return;
            }
            if (!reusable) {
                stream.closeInOrder();
                return;
            }
        }
    } catch (...) {
    }
}

std::shared_ptr<const Reply> ScriptedServer::Impl::replyFor(const std::string &target) const {
    std::lock_guard<std::mutex> lock(routesMutex);
    auto found = routes.find(target);
    if (found == routes.end()) {
        if (const auto origin = originFormOf(target)) {
            found = routes.find(*origin);
        }
    }
    return found != routes.end() ? found->second : fallback;
}

ScriptedServer::ScriptedServer() : impl_(std::make_unique<Impl>(nullptr)) {}

ScriptedServer::ScriptedServer(const ServerIdentity &identity)
    : impl_(std::make_unique<Impl>(&identity)) {}

ScriptedServer::~ScriptedServer() = default;

uint16_t ScriptedServer::port() const {
    return impl_->port;
}

std::string ScriptedServer::url(const std::string &path) const {
    return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port) +
           path;
}

std::string ScriptedServer::proxyUrl() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void ScriptedServer::route(const std::string &target, Reply reply) {
    auto shared = std::make_shared<const Reply>(std::move(reply));
    std::lock_guard<std::mutex> lock(impl_->routesMutex);
    impl_->routes[target] = std::move(shared);
}

void ScriptedServer::setFallback(Reply reply) {
    auto shared = std::make_shared<const Reply>(std::move(reply));
    std::lock_guard<std::mutex> lock(impl_->routesMutex);
    impl_->fallback = std::move(shared);
}

// Returns a copy made under the lock, since connection threads may append to the vector at any
// moment.
std::vector<RecordedRequest> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->requestsMutex);
    return impl_->requests;
}

// The condition is tested before waiting, so requests that have already arrived count and a
// `count` of 0 returns true at once.
bool ScriptedServer::waitForRequests(size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(impl_->requestsMutex);
    return impl_->requestArrived.wait_for(lock, bound,
                                          [&] { return impl_->requests.size() >= count; });
}

size_t ScriptedServer::connectionsAccepted() const {
    return impl_->accepted.load();
}

size_t ScriptedServer::repliesPlayed() const {
    return impl_->repliesPlayed.load();
}

bool ScriptedServer::waitIdle(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        impl_->reapFinished(false);
        {
            std::lock_guard<std::mutex> lock(impl_->connectionsMutex);
            if (impl_->connections.empty()) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ScriptedServer::forgetRequests() {
    std::lock_guard<std::mutex> lock(impl_->requestsMutex);
    impl_->requests.clear();
}

}  // namespace tavrel::test
