// Walks the fields of one name in a raw response head, for the checks that read the head's own
// bytes before libcurl's reading of them is trusted.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::winhttp {

inline bool isFieldWhiteSpace(char c) {
    return c == ' ' || c == '\t';
}

inline std::string_view trimmedField(std::string_view text) {
    while (!text.empty() && isFieldWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isFieldWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Whether `text` is `lower` (in lowercase) but for the case of ASCII letters, as field names and
// transfer codings are compared.
inline bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// Calls visit(value, folded) for each field named `lowerName` (matched without regard to case, the
// colon right after the name) of `head`: a status line and header lines, each ended by CR LF. A
// continuation line (obs-fold) is part of the value of the field before it, after one space, so
// that a fold cannot hide a second value; `folded` says that the field had one. Stops early when
// visit returns false.
template <class Visit>
void forEachField(std::string_view head, std::string_view lowerName, Visit visit) {
    auto valueOf = [lowerName](std::string_view line, std::string_view &value) {
        if (line.size() <= lowerName.size() || line[lowerName.size()] != ':' ||
            !equalsIgnoringAsciiCase(line.substr(0, lowerName.size()), lowerName)) {
            return false;
        }
        value = line.substr(lowerName.size() + 1);
        return true;
    };
    std::string field;
    bool inField = false;
    bool folded = false;
    bool statusLine = true;
    while (!head.empty()) {
        const size_t end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
        if (statusLine) {
            statusLine = false;
            continue;
        }
        if (!line.empty() && isFieldWhiteSpace(line.front())) {
            if (inField) {
                field += ' ';
                field += line;
                folded = true;
            }
            continue;
        }
        if (inField && !visit(std::string_view(field), folded)) {
            return;
        }
        std::string_view value;
        inField = valueOf(line, value);
        if (inField) {
            field.assign(value);
            folded = false;
        }
    }
    if (inField) {
        visit(std::string_view(field), folded);
    }
}

}  // namespace tavrel::winhttp
