/*
 * Looks up the text that follows the status code in a response's status line, from a fixed table
 * with a fallback for codes it lacks.
 */
#include "server/reason_phrase.h"

#include <map>

namespace tavrel::test {

std::string reasonPhrase(int status) {
    // Built on the first call and shared afterwards; it is const and its initialisation is
    // thread-safe, so concurrent callers need no lock.
    static const std::map<int, const char *> phrases = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
    };
    // Looked up with find() because operator[] cannot be used on a const map. 404 gives "Not
    // Found", while 418 is not in the table and gives "Status", so the status line still has a
    // phrase.
    const auto found = phrases.find(status);
    return found != phrases.end() ? found->second : "Status";
}

}  // namespace tavrel::test
