// A scriptable HTTP/1.1 peer on loopback for tests: it answers each request with whatever bytes,
// pauses, trickles, early closes or resets a test scripts, and records every request head it
// receives. It binds 127.0.0.1 on an ephemeral port, serves plain TCP or TLS, and acts as a
// proxy target too (a request in absolute form is matched by its path as well).
//
// Thread-safety: configure (route, setFallback) before the client connects, or at any time
// from any thread; the server runs its own threads, one per connection, and stops them all in
// its destructor (a reply blocked in hang() or a long pause is cut short then).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/test_certificates.h"

namespace tavrel::test {

// One scripted answer: a sequence of steps played on the connection, in order.
class Reply {
  public:
    struct Step {
        enum class Kind { Send, Trickle, Pause, Close, Reset, Hang };
        Kind kind;
        std::string bytes;                  // Send, Trickle
        std::chrono::milliseconds delay{};  // Trickle: between bytes; Pause: the pause
    };

    // Writes the bytes as they are.
    Reply &send(std::string bytes);
    // Writes the bytes one at a time, `gap` apart.
    Reply &trickle(std::string bytes, std::chrono::milliseconds gap);
    Reply &pause(std::chrono::milliseconds duration);
    // Closes the connection in order (FIN); nothing more is read from it.
    Reply &close();
    // Aborts the connection (RST, through SO_LINGER 0).
    Reply &reset();
    // Sends nothing more and keeps the connection open until the server stops.
    Reply &hang();

    // A complete response with Content-Length; the connection stays open for further requests
    // unless `extraHeaders` carries "Connection: close".
    static Reply withLength(int status, std::string body,
                            std::vector<std::pair<std::string, std::string>> extraHeaders = {});
    // A chunked response, one chunk per element of `chunks`, then the last chunk.
    static Reply chunked(int status, std::vector<std::string> chunks,
                         std::vector<std::pair<std::string, std::string>> extraHeaders = {});
    // A response without length, ended by closing the connection.
    static Reply closeDelimited(int status, std::string body,
                                std::vector<std::pair<std::string, std::string>> extraHeaders = {});
    // A redirect with the given status and Location, and an empty body.
    static Reply redirect(int status, std::string location);

    const std::vector<Step> &steps() const { return steps_; }

  private:
    std::vector<Step> steps_;
};

// A request head as the server received it.
struct RecordedRequest {
    std::string head;     // everything up to and including the blank line, byte for byte
    std::string method;   // "GET"
    std::string target;   // the request-target as sent: "/path" or "http://host/path"
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
    std::string body;  // bytes that arrived with the head beyond the blank line (none expected)

    // The first header of that name (case-insensitive), or nullptr.
    const std::string *header(const std::string &name) const;
};

class ScriptedServer {
  public:
    // Plain HTTP on 127.0.0.1, ephemeral port.
    ScriptedServer();
    // HTTPS with the given identity (certificate chain and key).
    explicit ScriptedServer(const ServerIdentity &identity);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    uint16_t port() const;
    // "http://127.0.0.1:PORT" + path (https when serving TLS).
    std::string url(const std::string &path = "/") const;
    // "http://127.0.0.1:PORT", for http_proxy.
    std::string proxyUrl() const;

    // Requests whose target, or whose absolute-form target's path and query, equals `target`
    // get `reply`. A later route for the same target replaces the earlier one.
    void route(const std::string &target, Reply reply);
    // Answer for requests that match no route (default: 404 with a short body).
    void setFallback(Reply reply);

    // Every request head received so far, in arrival order.
    std::vector<RecordedRequest> requests() const;
    // Waits until at least `count` request heads have arrived; false when the bound passes.
    bool waitForRequests(size_t count, std::chrono::milliseconds bound) const;
    // Connections accepted so far (a peer that never sends a head still counts).
    size_t connectionsAccepted() const;
    // Replies played to their end so far (or cut short because the peer went away): a request
    // counted here has been answered, as far as the server can tell.
    size_t repliesPlayed() const;
    // Waits until every connection accepted so far has ended and its thread is joined; false
    // when the bound passes. With forgetRequests, a server kept across exchanges then holds
    // nothing of the last one.
    bool waitIdle(std::chrono::milliseconds bound);
    // Drops the requests recorded so far.
    void forgetRequests();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel::test
