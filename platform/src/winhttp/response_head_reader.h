// Reads the response heads of one hop, line by line as libcurl hands them over, to a verdict:
// an interim response to read past, a redirect to follow, the final head, a head too large, or
// a framing that the body cannot be read by. The framing rules of RFC 9112 §6.1 and §6.3 live
// here, judged on the head's own bytes and on what libcurl made of them:
// - a 101 answers a request that asked for no upgrade: unusable, like faulty framing;
// - an HTTP/1.0 message with Transfer-Encoding has faulty framing, whatever else it says;
// - a 204 or 304 has no body, whatever its head says;
// - Transfer-Encoding frames the body when its final coding is chunked, and any Content-Length
//   is ignored; any other Transfer-Encoding is faulty (transfer_encoding.h);
// - else Content-Length frames it when its values are one decimal number and libcurl read that
//   number, and no length means the body runs to the close, provided libcurl found none either
//   (content_length.h: libcurl reads "5abc" as 5).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::winhttp {

class ResponseHeadReader {
  public:
    // Every response of a hop is counted against it, 1xx interim responses each on their own.
    static constexpr size_t kHeadLimit = 64 * 1024;

    enum class Verdict {
        More,           // the head goes on
        Ended,          // the blank line came: judge() gives the verdict on the head
        TooLarge,       // more than kHeadLimit bytes (12182)
        Interim,        // a 1xx other than 101: the next line starts another response
        Redirect,       // a 301, 302, 303, 307 or 308 with a Location field that is not empty
        Final,          // the final response: takeHead(), bodyLength()
        FaultyFraming,  // no body can be read by this head (12152)
    };

    // libcurl's reading of the head's status line and length, once the blank line has come.
    struct LibcurlReading {
        long status = 0;
        bool http10 = false;
        std::optional<uint64_t> length;  // CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, when one
    };

    // One line as received (status line, header line, or the blank line that ends the head),
    // with its line end. Throws std::bad_alloc only.
    Verdict line(std::string_view raw);
    // After Ended: the verdict on the head just ended.
    Verdict judge(const LibcurlReading &reading);

    // After Final: the status line and header lines, each ended by CR LF, and the blank line.
    std::string takeHead();
    // After Final: the body's length, none for a chunked or close-delimited body.
    std::optional<uint64_t> bodyLength() const { return bodyLength_; }

  private:
    Verdict framing(const LibcurlReading &reading) const;

    std::string head_;
    size_t headBytes_ = 0;
    bool atStatusLine_ = true;
    bool sawLocation_ = false;
    std::optional<uint64_t> bodyLength_;
};

}  // namespace tavrel::winhttp
