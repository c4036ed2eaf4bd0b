// What the Content-Length fields of a response head say about the body's framing, read from the
// raw header lines before libcurl's own parse is trusted (RFC 9112 §6.3): libcurl takes the last
// field's leading digits and ignores the rest ("5abc" is 5, "0x5" is 0, "5, 10" is 5), which
// would frame a body that the head does not.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrel::winhttp {

struct ContentLengthFields {
    enum class Framing {
        Absent,   // no Content-Length field
        Valid,    // every value is the same decimal number: `length`
        Invalid,  // anything else: the response's framing is invalid
    };
    Framing framing = Framing::Absent;
    uint64_t length = 0;
};

// `head`: a response's status line and header lines, each ended by CR LF (the blank line may
// follow). A field's value is a comma-separated list; optional white space (SP, HTAB) around
// the list and its elements is allowed, and empty elements are ignored, but a field with no
// element at all is invalid. Values are decimal digits only, at most 2^63 - 1; several values,
// in one field or several, only when all are equal. A continuation line (obs-fold) of a
// Content-Length field is read as part of its value, after one space.
ContentLengthFields readContentLength(std::string_view head);

}  // namespace tavrel::winhttp
