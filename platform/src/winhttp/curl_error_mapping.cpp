#include "winhttp/curl_error_mapping.h"

#include <cstring>

namespace tavrel::winhttp {

// What libcurl 7.88 reports, and what the platform reports for it (checked against the test
// server for each case):
//
//   our callback's reason: head over 64 KiB                      -> 12182 HEADER_SIZE_OVERFLOW
//   our callback's reason: a Content-Length libcurl cannot use   -> 12152 INVALID_SERVER_RESPONSE
//   our callback's reason: no memory for the body                ->     8 NOT_ENOUGH_MEMORY
//   CURLE_OK before the final head was complete (closed inside
//     the head; reported by the engine, not mapped here)         -> 12030 CONNECTION_ERROR
//   COULDNT_CONNECT (refused, unreachable), PROXY                -> 12029 CANNOT_CONNECT
//   COULDNT_RESOLVE_HOST, COULDNT_RESOLVE_PROXY                  -> 12007 NAME_NOT_RESOLVED
//   OPERATION_TIMEDOUT (libcurl's own connect time-out, set to
//     its longest: the engine's timers report 12002 themselves)  -> 12002 TIMEOUT
//   SSL_CONNECT_ERROR, PEER_FAILED_VERIFICATION, SSL_CERTPROBLEM,
//     SSL_CIPHER, SSL_CACERT_BADFILE, SSL_ISSUER_ERROR, SSL_CRL_BADFILE,
//     SSL_PINNEDPUBKEYNOTMATCH, SSL_INVALIDCERTSTATUS, USE_SSL_FAILED,
//     SSL_SHUTDOWN_FAILED, SSL_ENGINE_*                          -> 12175 SECURE_FAILURE
//   TOO_MANY_REDIRECTS (not expected: redirects are followed by
//     the engine, which refuses with 12156 itself)               -> 12156 REDIRECT_FAILED
//   WEIRD_SERVER_REPLY (bad status line), BAD_CONTENT_ENCODING   -> 12152 INVALID_SERVER_RESPONSE
//   UNSUPPORTED_PROTOCOL after connecting (HTTP/0.9, bad version) -> 12152; before -> 12006
//   RECV_ERROR with "chunked-encoding" in the text (broken chunk) -> 12152
//   RECV_ERROR otherwise (reset), SEND_ERROR, PARTIAL_FILE (body
//     shorter than announced), GOT_NOTHING (empty reply)         -> 12030 CONNECTION_ERROR
//   OUT_OF_MEMORY while the head is read (a header line over
//     libcurl's own limit)                                       -> 12182; otherwise -> 8
//     (also before the request is written: libcurl refuses a request over 1 MiB so)
//   URL_MALFORMAT                                                -> 12005 INVALID_URL
//   anything else                                                -> 12004 INTERNAL_ERROR
DWORD mapTransferFailure(const TransferFailure &f) {
    switch (f.reason) {
        case AbortReason::HeadTooLarge:
            return ERROR_WINHTTP_HEADER_SIZE_OVERFLOW;
        case AbortReason::FaultyFraming:
            return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
        case AbortReason::OutOfMemory:
            return ERROR_NOT_ENOUGH_MEMORY;
        case AbortReason::None:
            break;
    }
    switch (f.code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
            return ERROR_WINHTTP_CANNOT_CONNECT;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_WINHTTP_NAME_NOT_RESOLVED;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_WINHTTP_TIMEOUT;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
            return ERROR_WINHTTP_SECURE_FAILURE;
        case CURLE_TOO_MANY_REDIRECTS:
            return ERROR_WINHTTP_REDIRECT_FAILED;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return f.connected ? ERROR_WINHTTP_INVALID_SERVER_RESPONSE
                               : ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
        case CURLE_RECV_ERROR:
            return std::strstr(f.detail, "chunked-encoding") != nullptr
                       ? ERROR_WINHTTP_INVALID_SERVER_RESPONSE
                       : ERROR_WINHTTP_CONNECTION_ERROR;
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return ERROR_WINHTTP_CONNECTION_ERROR;
        case CURLE_OUT_OF_MEMORY:
            return f.requestWritten && !f.headComplete ? ERROR_WINHTTP_HEADER_SIZE_OVERFLOW
                                                       : ERROR_NOT_ENOUGH_MEMORY;
        case CURLE_URL_MALFORMAT:
            return ERROR_WINHTTP_INVALID_URL;
        default:
            return ERROR_WINHTTP_INTERNAL_ERROR;
    }
}

}  // namespace tavrel::winhttp
