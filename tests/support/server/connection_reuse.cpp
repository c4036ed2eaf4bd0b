/*
 * Decides whether a connection may serve another request, by reading the start of the scripted
 * reply back as HTTP. The Send and Trickle bytes are joined up to a limit, heads are parsed one
 * after another until a final status turns up, and that head is weighed with the request's version
 * and Connection header. Anything that cannot be parsed counts as not reusable.
 */
#include "server/connection_reuse.h"

#include <cstdlib>

#include "server/request_head.h"

namespace tavrel::test {

namespace {

// A response head larger than this is not looked into: the connection is closed after it.
constexpr size_t kHeadScanLimit = 64 * 1024;

// Joining the steps lets a head split over several of them still parse.
std::string leadingBytes(const Reply &reply) {
    std::string bytes;
    for (const auto &step : reply.steps()) {
        if (bytes.size() >= kHeadScanLimit) {
            break;
        }
        if (step.kind == Reply::Step::Kind::Send || step.kind == Reply::Step::Kind::Trickle) {
            bytes.append(step.bytes, 0, kHeadScanLimit - bytes.size());
        }
    }
    return bytes;
}

struct ResponseHead {
    int status = 0;
    bool closes = false;
    bool framed = false;  // Content-Length or Transfer-Encoding
};

// Parses the response head starting at `position`; false when it is not a complete head.
bool parseResponseHead(const std::string &bytes, size_t &position, ResponseHead &head) {
    const auto end = bytes.find("\r\n\r\n", position);
    if (end == std::string::npos || bytes.compare(position, 5, "HTTP/") != 0) {
        return false;
    }
    const auto space = bytes.find(' ', position);
    if (space == std::string::npos || space > end) {
        return false;
    }
    head.status = std::atoi(bytes.c_str() + space + 1);
    // Header lines end at `end` at the latest, so `line` stops at `end + 2`. In "HTTP/1.1 204
    // X\r\n\r\n", `end` is 14 and `line` starts at 16, so the loop never runs.
    auto line = bytes.find("\r\n", position) + 2;
    while (line < end + 2) {
        const auto lineEnd = bytes.find("\r\n", line);
        const std::string text = bytes.substr(line, lineEnd - line);
        const auto colon = text.find(':');
        if (colon != std::string::npos) {
            const std::string name = text.substr(0, colon);
            const std::string value = text.substr(colon + 1);
            if (equalsIgnoringCase(name, "Connection") && headerHasToken(value, "close")) {
                head.closes = true;
            }
            if (equalsIgnoringCase(name, "Content-Length") ||
                equalsIgnoringCase(name, "Transfer-Encoding")) {
                head.framed = true;
            }
        }
        line = lineEnd + 2;
    }
    // Moving past the blank line lets the caller parse the next head after an interim one.
    position = end + 4;
    return true;
}

}  // namespace

bool connectionReusableAfter(const RecordedRequest &request, const Reply &reply) {
    const std::string *connection = request.header("Connection");
    if (connection != nullptr && headerHasToken(*connection, "close")) {
        return false;
    }
    // HTTP/1.0 closes by default, so the client must ask for keep-alive.
    if (request.version == "HTTP/1.0" &&
        (connection == nullptr || !headerHasToken(*connection, "keep-alive"))) {
        return false;
    }

    const std::string bytes = leadingBytes(reply);
    size_t position = 0;
    ResponseHead head;
    // Interim responses (100 Continue) come before the final one.
    do {
        // A fresh head keeps an interim response's flags out of the final one.
        head = ResponseHead{};
        if (!parseResponseHead(bytes, position, head)) {
            return false;
        }
    } while (head.status >= 100 && head.status < 200 && head.status != 101);

    if (head.closes || head.status == 101) {
        return false;
    }
    return head.framed || head.status == 204 || head.status == 304 || request.method == "HEAD";
}

}  // namespace tavrel::test
