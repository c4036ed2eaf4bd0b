/*
 * Walks the Transfer-Encoding fields of a head, keeping what it finds across fields in a few
 * locals, and turns them into one verdict once the walk is over.
 */
#include "winhttp/transfer_encoding.h"

#include "winhttp/header_fields.h"

namespace tavrel::winhttp {

namespace {

bool isChunked(std::string_view coding) {
    return equalsIgnoringAsciiCase(coding, "chunked");
}

}  // namespace

TransferEncodingFraming readTransferEncoding(std::string_view head) {
    bool present = false;
    bool faulty = false;
    int chunkedSeen = 0;
    bool lastIsChunked = false;
    forEachField(head, "transfer-encoding", [&](std::string_view value, bool folded) {
        present = true;
        faulty = faulty || folded;
        for (;;) {
            const size_t comma = value.find(',');
            const std::string_view coding = trimmedField(value.substr(0, comma));
            if (!coding.empty()) {
                // Overwritten by each non-empty coding, so after the walk it speaks of the final
                // one: "chunked, gzip" ends with false and a count of 1, hence Faulty, while
                // "gzip, chunked" ends with true and 1, hence Chunked.
                lastIsChunked = isChunked(coding);
                chunkedSeen += lastIsChunked ? 1 : 0;
            }
            if (comma == std::string_view::npos) {
                break;
            }
            value.remove_prefix(comma + 1);
        }
        return true;
    });
    if (!present) {
        return TransferEncodingFraming::Absent;
    }
    if (faulty || !lastIsChunked || chunkedSeen != 1) {
        return TransferEncodingFraming::Faulty;
    }
    return TransferEncodingFraming::Chunked;
}

}  // namespace tavrel::winhttp
