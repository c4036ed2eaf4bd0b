// A reference reading of an HTTP/1.1 response to a GET, as RFC 9112 frames it, for judging what
// the stand-in makes of the same bytes: the body, or why there is none. Test-side only: the
// product leaves HTTP to libcurl.
//
// What it takes: a status line "HTTP/1.x NNN[ reason]" and header lines "name: value", lines
// ended by CR LF or a bare LF; interim responses (1xx other than 101) read past; a 101 refused
// (the request asked for no upgrade). The body's framing (§6.1, §6.3): an HTTP/1.0 message with
// Transfer-Encoding is faulty; Transfer-Encoding frames the body when chunked is its final coding
// and its only chunked (any Content-Length is then ignored), and is faulty otherwise (the
// stand-in removes no other coding, and a body that runs to the close in one cannot be handed
// over); else Content-Length frames it (one decimal number that 63 bits hold, repeated values all
// equal); else the end of the connection; no body for 204 and 304. A chunk-size line is read as
// libcurl reads it, a choice the stand-in documents: its leading hexadecimal digits (1 to 16, a
// value that 63 bits hold) are the size and the rest of the line is passed over like an
// extension; the chunk data ends with any number of CR and then LF. Whatever HTTP leaves to a
// recipient's leniency, or that libcurl reads otherwise by design (trailers among them), is
// marked `lenient`: the stand-in may then give a body or fail, and a body is not compared.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::test {

struct ReferenceResponse {
    enum class Outcome {
        Body,       // a complete response: `body`
        Invalid,    // not HTTP, or its framing is broken (12152)
        Truncated,  // the connection ended inside the head or the body (12030, or 12152 in a head)
    };
    Outcome outcome = Outcome::Invalid;
    std::string body;
    int status = 0;
    bool redirect = false;  // a final 301, 302, 303, 307 or 308 with a Location: followed
    bool lenient = false;   // see above
    std::string why;        // what decided an outcome other than Body
};

namespace reference_detail {

inline std::string lower(std::string s) {
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

inline std::string trimmed(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) {
        ++b;
    }
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) {
        --e;
    }
    return s.substr(b, e - b);
}

// The next line from `pos` without its CR LF or LF; nullopt when no line end follows.
inline std::optional<std::string> line(const std::string &bytes, size_t &pos) {
    const size_t lf = bytes.find('\n', pos);
    if (lf == std::string::npos) {
        return std::nullopt;
    }
    size_t end = lf;
    if (end > pos && bytes[end - 1] == '\r') {
        --end;
    }
    std::string text = bytes.substr(pos, end - pos);
    pos = lf + 1;
    return text;
}

inline bool isToken(const std::string &name) {
    if (name.empty()) {
        return false;
    }
    for (unsigned char c : name) {
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            std::string("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string::npos;
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The value of a decimal number (leading zeros allowed) that a 63-bit length holds; nullopt
// for anything else.
inline std::optional<uint64_t> decimalLength(const std::string &s) {
    if (s.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace reference_detail

inline ReferenceResponse referenceResponse(const std::string &bytes) {
    using namespace reference_detail;
    ReferenceResponse r;
    auto verdict = [&](ReferenceResponse::Outcome outcome, std::string why) {
        r.outcome = outcome;
        r.why = std::move(why);
        return r;
    };
    size_t pos = 0;
    bool interim = false;  // an interim response came first
    for (;;) {
        // Status line. After an interim response, whatever does not begin a final one leaves
        // the final head missing, as a connection closed inside it would.
        const size_t start = pos;
        const std::optional<std::string> statusLine = line(bytes, pos);
        if (!statusLine) {
            if (bytes.size() - start >= 5 && lower(bytes.substr(start, 5)) == "http/") {
                // libcurl takes "HTTP/" in any case for the start of a status line.
                return verdict(ReferenceResponse::Outcome::Truncated, "the status line is cut");
            }
            // A start of "HTTP/" (libcurl compares without case) may be waiting for the rest.
            r.lenient = r.lenient || (bytes.size() - start < 5 &&
                                      lower(bytes.substr(start)) ==
                                          std::string("http/").substr(0, bytes.size() - start));
            if (interim) {
                return verdict(ReferenceResponse::Outcome::Truncated, "no final head");
            }
            return verdict(ReferenceResponse::Outcome::Invalid, "no status line");
        }
        const std::string &s = *statusLine;
        if (s.compare(0, 5, "HTTP/") != 0 && lower(s.substr(0, 5)) == "http/") {
            r.lenient = true;  // libcurl takes the name in any case
        }
        if (s.size() < 12 || lower(s.substr(0, 7)) != "http/1." || s[7] < '0' || s[7] > '9' ||
            s[8] != ' ' || s[9] < '1' || s[9] > '9' || s[10] < '0' || s[10] > '9' || s[11] < '0' ||
            s[11] > '9' || (s.size() > 12 && s[12] != ' ')) {
            // libcurl reads some other shapes too (other versions, a status without a reason's
            // space, HTTP/0.9 is refused): left to its leniency when it begins like HTTP.
            r.lenient = r.lenient || lower(s.substr(0, 5)) == "http/";
            if (interim) {
                return verdict(ReferenceResponse::Outcome::Truncated, "no final head");
            }
            return verdict(ReferenceResponse::Outcome::Invalid, "not a status line");
        }
        if (s[7] != '1' && s[7] != '0') {
            r.lenient = true;
        }
        for (unsigned char c : s) {
            if (c < 0x20 && c != '\t') {
                r.lenient = true;  // control characters in the reason
            }
        }
        r.status = (s[9] - '0') * 100 + (s[10] - '0') * 10 + (s[11] - '0');
        const bool http10 = s[7] == '0';

        // Header lines.
        std::vector<std::pair<std::string, std::string>> headers;
        bool ended = false;
        for (;;) {
            const std::optional<std::string> l = line(bytes, pos);
            if (!l) {
                break;
            }
            if (l->empty()) {
                ended = true;
                break;
            }
            if ((*l)[0] == ' ' || (*l)[0] == '\t') {
                r.lenient = true;  // obsolete line folding
                if (!headers.empty()) {
                    headers.back().second += " " + trimmed(*l);
                }
                continue;
            }
            const size_t colon = l->find(':');
            if (colon == std::string::npos || !isToken(l->substr(0, colon))) {
                r.lenient = true;  // not a header line: libcurl may skip or refuse it
                continue;
            }
            const std::string value = trimmed(l->substr(colon + 1));
            for (unsigned char c : value) {
                if ((c < 0x20 && c != '\t') || c == 0x7F) {
                    r.lenient = true;
                }
            }
            headers.emplace_back(lower(l->substr(0, colon)), value);
        }
        // A zero byte, or a CR that does not end a line, inside the head.
        const std::string head = bytes.substr(start, pos - start);
        for (size_t i = 0; i < head.size(); ++i) {
            if (head[i] == '\0' ||
                (head[i] == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n'))) {
                r.lenient = true;
            }
        }
        if (!ended) {
            return verdict(ReferenceResponse::Outcome::Truncated, "the head is cut");
        }
        if (r.status >= 100 && r.status < 200) {
            if (r.status == 101) {
                return verdict(ReferenceResponse::Outcome::Invalid, "101 to a plain GET");
            }
            interim = true;
            continue;  // an interim response
        }

        std::vector<std::string> lengths, codings;
        bool lengthUnread = false;  // a Content-Length field that libcurl reads no number from
        bool location = false;
        bool transferEncoding = false;
        for (const auto &[name, value] : headers) {
            if (name == "content-length") {
                // libcurl reads each field's leading digits and fails on a field without them.
                lengthUnread = lengthUnread || value.empty() || value[0] < '0' || value[0] > '9';
                // A list "5, 5" is the same value repeated; empty elements are ignored (RFC 9110
                // §5.6.1), but a field of none at all has no value.
                size_t from = 0;
                bool any = false;
                for (;;) {
                    const size_t comma = value.find(',', from);
                    const std::string element = trimmed(value.substr(from, comma - from));
                    if (!element.empty()) {
                        lengths.push_back(element);
                        any = true;
                    }
                    if (comma == std::string::npos) {
                        break;
                    }
                    from = comma + 1;
                }
                if (!any) {
                    lengths.push_back("");
                }
            } else if (name == "transfer-encoding") {
                transferEncoding = true;
                size_t from = 0;
                for (;;) {
                    const size_t comma = value.find(',', from);
                    const std::string coding = lower(trimmed(value.substr(from, comma - from)));
                    if (!coding.empty()) {
                        codings.push_back(coding);
                    }
                    if (comma == std::string::npos) {
                        break;
                    }
                    from = comma + 1;
                }
            } else if (name == "location" && !value.empty()) {
                location = true;
            } else if (name == "content-encoding" || name == "connection" ||
                       name == "content-type" || name == "set-cookie" || name == "keep-alive") {
                // libcurl reads these; a strange value may change what it does.
                r.lenient = true;
            }
        }
        r.redirect = location && (r.status == 301 || r.status == 302 || r.status == 303 ||
                                  r.status == 307 || r.status == 308);
        const std::string rest = bytes.substr(pos);
        if (http10 && transferEncoding) {
            return verdict(ReferenceResponse::Outcome::Invalid,
                           "HTTP/1.0 with Transfer-Encoding: faulty framing");
        }
        if (r.status == 204 || r.status == 304) {
            r.lenient = r.lenient || !lengths.empty() || !codings.empty();
            r.body.clear();
            return verdict(ReferenceResponse::Outcome::Body, "");
        }
        if (lengthUnread) {
            // Beside Transfer-Encoding too: libcurl refuses the field, and RFC 9112 §6.3 lets a
            // recipient take both fields for an error.
            return verdict(ReferenceResponse::Outcome::Invalid,
                           "a Content-Length that libcurl reads no number from");
        }
        if (transferEncoding) {
            if (codings.empty() || codings.back() != "chunked" ||
                std::count(codings.begin(), codings.end(), "chunked") != 1) {
                return verdict(ReferenceResponse::Outcome::Invalid,
                               "a Transfer-Encoding whose final coding is not its only chunked");
            }
            // Chunked: size [extensions] CRLF data CRLF ... 0 CRLF [trailers] CRLF.
            size_t p = 0;
            std::string body;
            for (;;) {
                const std::optional<std::string> sizeLine = line(rest, p);
                if (!sizeLine) {
                    return verdict(ReferenceResponse::Outcome::Truncated, "a chunk size is cut");
                }
                // The leading hexadecimal digits; the rest of the line is passed over.
                size_t digits = 0;
                while (digits < sizeLine->size() &&
                       std::isxdigit(static_cast<unsigned char>((*sizeLine)[digits]))) {
                    ++digits;
                }
                const bool overflows =
                    digits == 16 &&
                    std::string("01234567").find((*sizeLine)[0]) == std::string::npos;
                if (digits == 0 || digits > 16 || overflows) {
                    return verdict(ReferenceResponse::Outcome::Invalid, "a bad chunk size");
                }
                const uint64_t n = std::stoull(sizeLine->substr(0, digits), nullptr, 16);
                if (n == 0) {
                    // Trailers up to an empty line; libcurl ends the body at the last chunk.
                    for (;;) {
                        const std::optional<std::string> t = line(rest, p);
                        if (!t) {
                            r.lenient = true;
                            break;
                        }
                        if (t->empty()) {
                            break;
                        }
                        r.lenient = true;
                    }
                    r.body = body;
                    return verdict(ReferenceResponse::Outcome::Body, "");
                }
                if (rest.size() - p < n) {
                    return verdict(ReferenceResponse::Outcome::Truncated, "a chunk is cut");
                }
                body += rest.substr(p, n);
                p += n;
                // Any number of CR, then LF.
                size_t q = p;
                while (q < rest.size() && rest[q] == '\r') {
                    ++q;
                }
                if (q == rest.size()) {
                    return verdict(ReferenceResponse::Outcome::Truncated, "a chunk's end is cut");
                }
                if (rest[q] != '\n') {
                    return verdict(ReferenceResponse::Outcome::Invalid, "a chunk without its end");
                }
                p = q + 1;
            }
        }
        if (!lengths.empty()) {
            const std::optional<uint64_t> first = decimalLength(lengths.front());
            for (const std::string &l : lengths) {
                const std::optional<uint64_t> value = decimalLength(l);
                if (!value || value != first) {
                    return verdict(ReferenceResponse::Outcome::Invalid,
                                   "a Content-Length that is not one decimal number");
                }
            }
            const uint64_t n = *first;
            if (rest.size() < n) {
                return verdict(ReferenceResponse::Outcome::Truncated, "the body is cut");
            }
            r.body = rest.substr(0, n);
            return verdict(ReferenceResponse::Outcome::Body, "");
        }
        r.body = rest;
        return verdict(ReferenceResponse::Outcome::Body, "");
    }
}

}  // namespace tavrel::test
