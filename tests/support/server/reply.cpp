#include <cstdio>

#include "server/reason_phrase.h"
#include "server/scripted_server.h"

namespace tavrel::test {

namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A status without a body by definition: the response ends with its head.
bool forbidsBody(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

std::string statusLine(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
}

// The status line, the framing header line (may be empty), the test's extra headers and the
// blank line that ends the head.
std::string responseHead(int status, const std::string &framing, const HeaderList &extraHeaders) {
    std::string head = statusLine(status) + framing;
    for (const auto &[name, value] : extraHeaders) {
        head += name + ": " + value + "\r\n";
    }
    return head + "\r\n";
}

std::string hexSize(size_t size) {
    char text[2 * sizeof size + 1];
    std::snprintf(text, sizeof text, "%zx", size);
    return text;
}

}  // namespace

Reply &Reply::send(std::string bytes) {
    steps_.push_back({Step::Kind::Send, std::move(bytes), {}});
    return *this;
}

Reply &Reply::trickle(std::string bytes, std::chrono::milliseconds gap) {
    steps_.push_back({Step::Kind::Trickle, std::move(bytes), gap});
    return *this;
}

Reply &Reply::pause(std::chrono::milliseconds duration) {
    steps_.push_back({Step::Kind::Pause, {}, duration});
    return *this;
}

Reply &Reply::close() {
    steps_.push_back({Step::Kind::Close, {}, {}});
    return *this;
}

Reply &Reply::reset() {
    steps_.push_back({Step::Kind::Reset, {}, {}});
    return *this;
}

Reply &Reply::hang() {
    steps_.push_back({Step::Kind::Hang, {}, {}});
    return *this;
}

// The body goes in a step of its own, moved rather than copied: replies carry up to hundreds
// of megabytes.
Reply Reply::withLength(int status, std::string body, HeaderList extraHeaders) {
    const bool bodyless = forbidsBody(status);
    const std::string framing =
        bodyless ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n";
    Reply reply;
    reply.send(responseHead(status, framing, extraHeaders));
    if (!bodyless && !body.empty()) {
        reply.send(std::move(body));
    }
    return reply;
}

// An empty element is skipped: a chunk of size 0 would be taken for the last chunk.
Reply Reply::chunked(int status, std::vector<std::string> chunks, HeaderList extraHeaders) {
    Reply reply;
    reply.send(responseHead(status, "Transfer-Encoding: chunked\r\n", extraHeaders));
    for (auto &chunk : chunks) {
        if (!chunk.empty()) {
            reply.send(hexSize(chunk.size()) + "\r\n");
            reply.send(std::move(chunk));
            reply.send("\r\n");
        }
    }
    reply.send("0\r\n\r\n");
    return reply;
}

Reply Reply::closeDelimited(int status, std::string body, HeaderList extraHeaders) {
    Reply reply;
    reply.send(responseHead(status, "Connection: close\r\n", extraHeaders));
    if (!body.empty()) {
        reply.send(std::move(body));
    }
    reply.close();
    return reply;
}

Reply Reply::redirect(int status, std::string location) {
    return withLength(status, "", {{"Location", std::move(location)}});
}

}  // namespace tavrel::test
