// The absolute URL that libcurl fetches for a request: scheme, host (an IPv6 literal in
// brackets), port, and the object name with the bytes that a URL cannot carry percent-encoded.
#pragma once

#include <string>

#include "tavrel/posix/winhttp.h"

namespace tavrel::winhttp {

std::string requestUrl(bool secure, const std::string &host, INTERNET_PORT port,
                       const wchar_t *objectName);

}  // namespace tavrel::winhttp
