#include "winhttp/content_length.h"

#include <string>

namespace tavrel::standin {

namespace {

constexpr uint64_t kLargestLength = 0x7FFFFFFFFFFFFFFF;  // what curl_off_t holds

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The field's value when `line` is a Content-Length field line (name matched without regard to
// case, the colon right after it).
bool contentLengthValue(std::string_view line, std::string_view &value) {
    constexpr std::string_view kName = "content-length:";
    if (line.size() < kName.size()) {
        return false;
    }
    for (size_t i = 0; i < kName.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kName[i]) {
            return false;
        }
    }
    value = line.substr(kName.size());
    return true;
}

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
        const std::string_view element = trimmed(value.substr(0, comma));
        if (!element.empty()) {
            uint64_t number = 0;
            if (!decimal(element, number)) {
                return false;
            }
            if (fields.framing == ContentLengthFields::Framing::Valid && number != fields.length) {
                return false;
            }
            fields.framing = ContentLengthFields::Framing::Valid;
            fields.length = number;
            anyElement = true;
        }
        if (comma == std::string_view::npos) {
            return anyElement;
        }
        value.remove_prefix(comma + 1);
    }
}

}  // namespace

ContentLengthFields readContentLength(std::string_view head) {
    ContentLengthFields fields;
    // Each Content-Length field is gathered whole (with its continuation lines) before it is
    // read, so that a fold cannot hide a second number.
    std::string field;
    bool inField = false;
    bool statusLine = true;
    auto endField = [&]() {
        if (inField && fields.framing != ContentLengthFields::Framing::Invalid &&
            !addField(field, fields)) {
            fields = {ContentLengthFields::Framing::Invalid, 0};
        }
        inField = false;
    };
    while (!head.empty() && fields.framing != ContentLengthFields::Framing::Invalid) {
        const size_t end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
        if (statusLine) {
            statusLine = false;
            continue;
        }
        if (!line.empty() && isWhiteSpace(line.front())) {
            if (inField) {
                field += ' ';
                field += line;
            }
            continue;
        }
        endField();
        std::string_view value;
        if (contentLengthValue(line, value)) {
            field.assign(value);
            inField = true;
        }
    }
    endField();
    return fields;
}

}  // namespace tavrel::standin
