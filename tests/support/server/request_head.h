// Reading an HTTP/1.1 request head the way the test server needs it: leniently, but refusing
// anything that is not a request line followed by "name: value" lines.
#pragma once

#include <optional>
#include <string>

#include "server/scripted_server.h"

namespace tavrel::test {

// Parses `head` (ending with the blank line) into a request; nullopt when it is malformed.
// `body` is left empty.
std::optional<RecordedRequest> parseRequestHead(std::string head);

// The target a route is looked up by besides the target itself: the path and query of an
// absolute-form target ("http://host/x?y" -> "/x?y", "http://host" -> "/"), else nullopt.
std::optional<std::string> originFormOf(const std::string &target);

// True when a header's comma-separated value list holds `token` (case-insensitive).
bool headerHasToken(const std::string &value, const std::string &token);

// Case-insensitive ASCII comparison, as header names are compared.
bool equalsIgnoringCase(const std::string &left, const std::string &right);

}  // namespace tavrel::test
