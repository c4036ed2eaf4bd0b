#include "server/request_reader.h"

#include <cstdlib>

#include "server/request_head.h"

namespace tavrel::test {

namespace {

using namespace std::chrono_literals;

// A head that has not ended within this many bytes is refused.
constexpr size_t kHeadLimit = 1024 * 1024;
// A request body announced by Content-Length is awaited this long at most.
constexpr std::chrono::milliseconds kBodyBound{2000};

bool readHead(ConnectionStream &stream, std::string &pending, std::string &head) {
    size_t searched = 0;
    for (;;) {
        // Empty lines before a request line are ignored, as HTTP/1.1 allows.
        while (pending.compare(0, 2, "\r\n") == 0) {
            pending.erase(0, 2);
            searched = 0;
        }
        const auto end = pending.find("\r\n\r\n", searched);
        if (end != std::string::npos) {
            head = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            return true;
        }
        if (pending.size() > kHeadLimit) {
            return false;
        }
        searched = pending.size() < 3 ? 0 : pending.size() - 3;
        if (stream.readSome(pending, -1ms) != ConnectionStream::ReadResult::Data) {
            return false;
        }
    }
}

// The body is what came with the head beyond the blank line; with a Content-Length it is that
// many bytes (awaited briefly), and the rest is left for the next request.
std::string takeBody(const RecordedRequest &request, std::string &pending,
                     ConnectionStream &stream) {
    const std::string *lengthText = request.header("Content-Length");
    if (lengthText == nullptr) {
        stream.readSome(pending, 0ms);
        std::string body = std::move(pending);
        pending.clear();
        return body;
    }
    const size_t length = std::strtoull(lengthText->c_str(), nullptr, 10);
    const auto deadline = std::chrono::steady_clock::now() + kBodyBound;
    while (pending.size() < length) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 ||
            stream.readSome(pending, left) != ConnectionStream::ReadResult::Data) {
            break;
        }
    }
    std::string body = pending.substr(0, length);
    pending.erase(0, body.size());
    return body;
}

}  // namespace

std::optional<RecordedRequest> readRequest(ConnectionStream &stream, std::string &pending) {
    std::string head;
    if (!readHead(stream, pending, head)) {
        return std::nullopt;
    }
    std::optional<RecordedRequest> request = parseRequestHead(std::move(head));
    if (request) {
        request->body = takeBody(*request, pending, stream);
    }
    return request;
}

}  // namespace tavrel::test
