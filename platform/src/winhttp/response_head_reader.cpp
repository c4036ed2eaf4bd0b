/*
 * Collects one response head at a time and decides whether its body can be read. line() gathers
 * lines until the blank one; the caller then passes libcurl's reading to judge(), which sorts out
 * interim responses and redirects and leaves the body to framing(). judge() also arms
 * atStatusLine_, so the next line() drops the old head and counts afresh. takeHead() therefore has
 * to come before the next head's first line.
 */
#include "winhttp/response_head_reader.h"

#include <strings.h>

#include "winhttp/content_length.h"
#include "winhttp/header_fields.h"
#include "winhttp/transfer_encoding.h"

namespace tavrel::winhttp {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool isRedirectStatus(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

ResponseHeadReader::Verdict ResponseHeadReader::line(std::string_view raw) {
    if (atStatusLine_) {
        atStatusLine_ = false;
        headBytes_ = 0;
        head_.clear();
        sawLocation_ = false;
    }
    // Counted before the line end is stripped, so the limit covers bytes as received: 65536 pass,
    // one more is refused.
    headBytes_ += raw.size();
    if (headBytes_ > kHeadLimit) {
        return Verdict::TooLarge;
    }
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) {
        raw.remove_suffix(1);
    }
    // The blank line is not stored; takeHead() puts it back.
    if (raw.empty()) {
        return Verdict::Ended;
    }
    head_.append(raw);
    head_ += "\r\n";
    // An empty Location names no target: the response is read as an ordinary one.
    if (startsWithNoCase(raw, "location:") && !trimmedField(raw.substr(9)).empty()) {
        sawLocation_ = true;
    }
    return Verdict::More;
}

ResponseHeadReader::Verdict ResponseHeadReader::judge(const LibcurlReading &reading) {
    atStatusLine_ = true;
    // 101 is left out here so that framing() refuses it instead of it being read past like a 100
    // or 103.
    if (reading.status >= 100 && reading.status < 200 && reading.status != 101) {
        return Verdict::Interim;
    }
    // Framing is settled before the redirect check, so a redirect whose body cannot be delimited
    // is refused, not followed.
    const Verdict verdict = framing(reading);
    if (verdict != Verdict::Final) {
        return verdict;
    }
    bodyLength_ = reading.length;
    if (isRedirectStatus(reading.status) && sawLocation_) {
        return Verdict::Redirect;
    }
    return Verdict::Final;
}

ResponseHeadReader::Verdict ResponseHeadReader::framing(const LibcurlReading &reading) const {
    if (reading.status == 101) {
        return Verdict::FaultyFraming;
    }
    const TransferEncodingFraming coding = readTransferEncoding(head_);
    if (coding != TransferEncodingFraming::Absent && reading.http10) {
        return Verdict::FaultyFraming;
    }
    // Comes before the fields are weighed, so a 304 that carries a Content-Length is still
    // accepted.
    if (reading.status == 204 || reading.status == 304) {
        return Verdict::Final;
    }
    switch (coding) {
        case TransferEncodingFraming::Chunked:
            // libcurl frames by the chunks and reports no length whenever the field is there.
            return reading.length ? Verdict::FaultyFraming : Verdict::Final;
        case TransferEncodingFraming::Faulty:
            return Verdict::FaultyFraming;
        case TransferEncodingFraming::Absent:
            break;
    }
    const ContentLengthFields fields = readContentLength(head_);
    switch (fields.framing) {
        case ContentLengthFields::Framing::Absent:
            return reading.length ? Verdict::FaultyFraming : Verdict::Final;
        case ContentLengthFields::Framing::Valid:
            return reading.length == fields.length ? Verdict::Final : Verdict::FaultyFraming;
        case ContentLengthFields::Framing::Invalid:
            break;
    }
    return Verdict::FaultyFraming;
}

std::string ResponseHeadReader::takeHead() {
    std::string head = std::move(head_);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    head_.clear();
    head += "\r\n";
    return head;
}

}  // namespace tavrel::winhttp
