/*
 * Splits a request head into method, target, version and headers, and supplies the comparisons
 * used to look headers up. Parsing runs front to back over CRLF-ended lines and gives up at the
 * first one that does not fit, so a caller gets a whole request or nothing. Header names keep
 * their spelling; case is ignored only when they are compared.
 */
#include "server/request_head.h"

#include <cctype>

namespace tavrel::test {

namespace {

std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Rejects empty text, spaces, control characters and bytes from 0x7f up.
bool isTokenText(const std::string &text) {
    if (text.empty()) {
        return false;
    }
    for (const unsigned char c : text) {
        if (c <= ' ' || c >= 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The casts matter: std::tolower is undefined for a negative char other than EOF.
bool equalsIgnoringCase(const std::string &left, const std::string &right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(left[i])) !=
            std::tolower(static_cast<unsigned char>(right[i]))) {
            return false;
        }
    }
    return true;
}

bool headerHasToken(const std::string &value, const std::string &token) {
    size_t start = 0;
    for (;;) {
        const auto comma = value.find(',', start);
        // With no comma left, `comma - start` is a huge count that substr cuts to the end of the
        // text. For "keep-alive, Close" and "close", the first piece differs and the trimmed
        // second one matches.
        if (equalsIgnoringCase(trimmed(value.substr(start, comma - start)), token)) {
            return true;
        }
        if (comma == std::string::npos) {
            return false;
        }
        start = comma + 1;
    }
}

// Gives the first match when a name is repeated. The pointer refers into `headers`, so it is valid
// only while that list is unchanged.
const std::string *RecordedRequest::header(const std::string &name) const {
    for (const auto &[headerName, value] : headers) {
        if (equalsIgnoringCase(headerName, name)) {
            return &value;
        }
    }
    return nullptr;
}

std::optional<RecordedRequest> parseRequestHead(std::string head) {
    RecordedRequest request;
    const auto lineEnd = head.find("\r\n");
    if (lineEnd == std::string::npos) {
        return std::nullopt;
    }
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    // Without a first space, npos is passed on, so one check covers both missing spaces.
    const auto secondSpace =
        firstSpace == std::string::npos ? firstSpace : requestLine.find(' ', firstSpace + 1);
    if (secondSpace == std::string::npos) {
        return std::nullopt;
    }
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.version = requestLine.substr(secondSpace + 1);
    // A third space ends up in the version, where isTokenText refuses it.
    if (!isTokenText(request.method) || !isTokenText(request.target) ||
        request.version.rfind("HTTP/", 0) != 0 || !isTokenText(request.version)) {
        return std::nullopt;
    }

    size_t position = lineEnd + 2;
    for (;;) {
        const auto end = head.find("\r\n", position);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        if (end == position) {
            break;  // the blank line
        }
        const std::string line = head.substr(position, end - position);
        const auto colon = line.find(':');
        // Checking the name also refuses a space before the colon and folded lines that begin with
        // a blank.
        if (colon == std::string::npos || !isTokenText(line.substr(0, colon))) {
            return std::nullopt;
        }
        request.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
        position = end + 2;
    }
    // Moved last, since the parsing above still reads `head`.
    request.head = std::move(head);
    return request;
}

std::optional<std::string> originFormOf(const std::string &target) {
    const auto schemeEnd = target.find("://");
    if (schemeEnd == std::string::npos || target.compare(0, 1, "/") == 0) {
        return std::nullopt;
    }
    const auto pathStart = target.find_first_of("/?", schemeEnd + 3);
    if (pathStart == std::string::npos) {
        return std::string("/");
    }
    std::string origin = target.substr(pathStart);
    if (origin[0] == '?') {
        origin.insert(origin.begin(), '/');
    }
    return origin;
}

}  // namespace tavrel::test
