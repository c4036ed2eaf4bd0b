#pragma once

#include "server/openssl_handles.h"
#include "server/test_certificates.h"

namespace tavrel::test {

// A TLS server context presenting `identity`: its first PEM certificate is the leaf, any
// further ones are sent as the chain. Throws std::runtime_error when the PEM does not load or
// the key does not match. The context may be shared by every connection thread.
SslContextHandle makeTlsServerContext(const ServerIdentity &identity);

}  // namespace tavrel::test
