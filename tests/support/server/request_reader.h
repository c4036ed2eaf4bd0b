#pragma once

#include <optional>
#include <string>

#include "server/connection_stream.h"
#include "server/scripted_server.h"

namespace tavrel::test {

// Reads the next request from `stream`: its head (up to the blank line, at most 1 MiB) and its
// body, which is what came with the head beyond the blank line, or, with a Content-Length,
// that many bytes (awaited briefly). A body is never waited for otherwise. `pending` holds the
// bytes read but not yet used, from one request to the next. nullopt when the stream ended or
// the head was malformed or too large: the connection is then to be closed.
std::optional<RecordedRequest> readRequest(ConnectionStream &stream, std::string &pending);

}  // namespace tavrel::test
