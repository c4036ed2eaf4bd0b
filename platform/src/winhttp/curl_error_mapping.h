// The platform's error number for a transfer that libcurl ended with an error.
#pragma once

#include <curl/curl.h>

#include "tavrel/posix/winhttp.h"

namespace tavrel::winhttp {

// Why one of our libcurl callbacks stopped the transfer (libcurl then reports a generic code).
enum class AbortReason { None, HeadTooLarge, FaultyFraming, OutOfMemory };

struct TransferFailure {
    CURLcode code = CURLE_OK;
    AbortReason reason = AbortReason::None;
    bool connected = false;       // a connection was ready (prereq seen)
    bool requestWritten = false;  // this hop's request was written whole
    bool headComplete = false;    // the final head was in
    const char *detail = "";      // libcurl's error text (CURLOPT_ERRORBUFFER)
};

DWORD mapTransferFailure(const TransferFailure &failure);

}  // namespace tavrel::winhttp
