// The texts that the client records and the program prints for each kind of failure, built the
// same way for every test, and a check that a message is one of the three templates.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrel::test {

// A step of SendRequest that failed before the send was accepted.
inline std::string startFailureText(const std::string &name, long error) {
    return name + " failed with error " + std::to_string(error);
}

// A data query, read or header query that the platform refused.
inline std::string refusedCallText(const std::string &name, long error) {
    return name + ": Error " + std::to_string(error) + " encountered.";
}

// An asynchronous failure notification: `name` is the last call name the client wrote, `result`
// the name of the failed call that the platform reported.
inline std::string requestErrorText(const std::string &name, long error,
                                    const std::string &result) {
    return name + ": REQUEST_ERROR - error " + std::to_string(error) + ", result " + result;
}

namespace detail {

inline bool consume(std::string_view &text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// One of `names`, then the rest of the text is left in `text`.
inline bool consumeOneOf(std::string_view &text, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        std::string_view rest = text;
        if (consume(rest, name)) {
            text = rest;
            return true;
        }
    }
    return false;
}

// An optional minus and at least one decimal digit.
inline bool consumeNumber(std::string_view &text) {
    consume(text, "-");
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    text.remove_prefix(digits);
    return digits > 0;
}

}  // namespace detail

// True when `message` is, in full, one of the three templates filled with a known call name, a
// decimal error number and (for the asynchronous template) a known result name.
inline bool isTemplateMessage(const std::string &message) {
    using detail::consume;
    using detail::consumeNumber;
    using detail::consumeOneOf;
    std::string_view text = message;
    if (consumeOneOf(text, {"WinHttpCrackURL", "WinHttpConnect", "WinHttpOpenRequest",
                            "WinHttpSetStatusCallback", "WinHttpSendRequest"}) &&
        consume(text, " failed with error ") && consumeNumber(text) && text.empty()) {
        return true;
    }
    text = message;
    if (consumeOneOf(text,
                     {"WinHttpQueryDataAvailable", "WinHttpReadData", "WinHttpQueryHeaders"}) &&
        consume(text, ": Error ") && consumeNumber(text) && consume(text, " encountered.") &&
        text.empty()) {
        return true;
    }
    text = message;
    return consumeOneOf(text, {"WinHttpSendRequest", "WinHttpQueryDataAvailable", "WinHttpReadData",
                               "WinHttpQueryHeaders"}) &&
           consume(text, ": REQUEST_ERROR - error ") && consumeNumber(text) &&
           consume(text, ", result ") &&
           consumeOneOf(text, {"API_RECEIVE_RESPONSE", "API_QUERY_DATA_AVAILABLE", "API_READ_DATA",
                               "API_WRITE_DATA", "API_SEND_REQUEST", "Unknown function"}) &&
           text.empty();
}

// Shows bytes readably in failure messages: printable ASCII as is, the rest as \xNN; long texts
// are cut in the middle.
inline std::string printable(const std::string &bytes, size_t limit = 400) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes.size() > limit && i == limit / 2) {
            text += "...(" + std::to_string(bytes.size() - limit) + " bytes)...";
            i = bytes.size() - limit / 2;
        }
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    return text;
}

}  // namespace tavrel::test
