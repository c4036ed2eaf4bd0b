/*
 * Turns the earliest queued OpenSSL error into an exception, with a fixed text when the queue
 * holds none.
 */
#include <openssl/err.h>

#include <stdexcept>

#include "server/openssl_handles.h"

namespace tavrel::test {

void throwOpenSslError(const std::string &what) {
    char text[256] = "no OpenSSL error queued";
    if (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, text, sizeof text);
    }
    ERR_clear_error();
    throw std::runtime_error(what + ": " + text);
}

}  // namespace tavrel::test
