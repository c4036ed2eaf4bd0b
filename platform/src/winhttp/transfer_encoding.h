// What the Transfer-Encoding fields of a response head say about the body's framing, read from
// the raw header lines (RFC 9112 §6.1, §6.3). The stand-in removes the chunked coding (libcurl
// does) and passes any coding applied before it on as sent; it removes no other coding, so a
// body whose final coding is not chunked, which runs to the close, cannot be handed over.
#pragma once

#include <string_view>

namespace tavrel::winhttp {

enum class TransferEncodingFraming {
    Absent,   // no Transfer-Encoding field
    Chunked,  // the list of codings, over all fields, ends with chunked, its only chunked
    Faulty,   // anything else: no coding at all, a final coding other than chunked, chunked
              // twice, a parameter on chunked, a folded field
};

// `head`: a response's status line and header lines, each ended by CR LF. The codings are the
// comma-separated elements of every Transfer-Encoding field in order, optional white space (SP,
// HTAB) around them, empty elements ignored; "chunked" is matched without regard to case, and
// only as the whole element (libcurl reads "chunked;x" as some other coding).
TransferEncodingFraming readTransferEncoding(std::string_view head);

}  // namespace tavrel::winhttp
