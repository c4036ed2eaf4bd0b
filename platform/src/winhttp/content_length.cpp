/*
 * Reads the body length that a response head announces, accepting it only if all its values agree.
 * One result is carried through the matching fields, so a number is compared with those of earlier
 * fields as well as its own. A fault in any field read replaces the result with Invalid.
 */
#include "winhttp/content_length.h"

#include "winhttp/header_fields.h"

namespace tavrel::winhttp {

namespace {

constexpr uint64_t kLargestLength = 0x7FFFFFFFFFFFFFFF;  // what curl_off_t holds

// Decimal digits only, within kLargestLength.
bool decimal(std::string_view text, uint64_t &number) {
    if (text.empty()) {
        return false;
    }
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so nothing overflows: after 922337203685477580 a 7 still fits
        // (2^63 - 1), while an 8 is refused.
        if (number > (kLargestLength - digit) / 10) {
            return false;
        }
        number = number * 10 + digit;
    }
    return true;
}

// Adds one field's values to `fields`; false when the field is invalid.
bool addField(std::string_view value, ContentLengthFields &fields) {
    bool anyElement = false;
    for (;;) {
        const size_t comma = value.find(',');
        const std::string_view element = trimmedField(value.substr(0, comma));
        if (!element.empty()) {
            uint64_t number = 0;
            if (!decimal(element, number)) {
                return false;
            }
            // Numbers are compared, not texts: "5, 05" is valid with length 5.
            if (fields.framing == ContentLengthFields::Framing::Valid && number != fields.length) {
                return false;
            }
            fields.framing = ContentLengthFields::Framing::Valid;
            fields.length = number;
            anyElement = true;
        }
        // Judged per field: a field without elements fails even after a valid one.
        if (comma == std::string_view::npos) {
            return anyElement;
        }
        value.remove_prefix(comma + 1);
    }
}

}  // namespace

ContentLengthFields readContentLength(std::string_view head) {
    ContentLengthFields fields;
    forEachField(head, "content-length", [&fields](std::string_view value, bool) {
        if (!addField(value, fields)) {
            fields = {ContentLengthFields::Framing::Invalid, 0};
            return false;
        }
        return true;
    });
    return fields;
}

}  // namespace tavrel::winhttp
