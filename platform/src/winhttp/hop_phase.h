// Where one hop of a transfer is (one request and its response, a redirect starting the next
// hop), and what moves it on. A hop starts in Resolving; from there Transfer::advance alone
// changes its phase.
#pragma once

namespace tavrel::winhttp {

// In the order a hop goes through them; a hop takes one of Body and RedirectBody.
enum class HopPhase {
    Resolving,     // no socket yet: the name is resolved, or a connection found to reuse
    Connecting,    // a socket is open, the connection not ready (TCP, proxy tunnel, TLS)
    Writing,       // the connection is ready; the request is being written
    AwaitingHead,  // the request has been written whole; the response head is awaited
    Body,          // the final head went to the request; so does the body
    RedirectBody,  // a redirect's head is in; its body is discarded
    Done,          // libcurl reported the hop done, or it timed out
};

enum class HopEvent {
    SocketOpened,     // a socket of a connection attempt (happy eyeballs: one of several)
    ConnectionReady,  // libcurl's prereq: it writes the request next
    RequestWritten,   // the request's last byte went to the socket, or an answer came
    FinalHead,        // the head of the final response is complete and usable
    RedirectHead,     // the head of a redirect (with a Location) is complete
    Ended,            // libcurl reported the hop done, or the engine timed it out
};

}  // namespace tavrel::winhttp
