/*
 * Turns a PEM identity into an OpenSSL server context for TLS 1.2 or later, loading the
 * certificate, its chain and then the private key, and throwing if a step fails.
 */
#include "server/tls_server_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>

namespace tavrel::test {

namespace {

// The BIO reads the string in place, so `pem` must outlive it.
BioHandle memoryBio(const std::string &pem) {
    BioHandle bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        throwOpenSslError("BIO_new_mem_buf");
    }
    return bio;
}

}  // namespace

SslContextHandle makeTlsServerContext(const ServerIdentity &identity) {
    SslContextHandle context(SSL_CTX_new(TLS_server_method()));
    if (!context) {
        throwOpenSslError("SSL_CTX_new");
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // Partial writes let a large body go out piece by piece on the non-blocking socket.
    SSL_CTX_set_mode(context.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    const BioHandle certificates = memoryBio(identity.certificatePem);
    // The first certificate in the text must be the server's own; those after it are added as its
    // chain, in order.
    CertificateHandle leaf(PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr));
    if (!leaf || SSL_CTX_use_certificate(context.get(), leaf.get()) != 1) {
        throwOpenSslError("server certificate");
    }
    while (X509 *link = PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr)) {
        // On success the context owns the link, so it is freed here only on failure.
        if (SSL_CTX_add0_chain_cert(context.get(), link) != 1) {
            X509_free(link);
            throwOpenSslError("certificate chain");
        }
    }
    ERR_clear_error();  // the end of the PEM text queues a "no start line"

    const BioHandle keyText = memoryBio(identity.privateKeyPem);
    KeyHandle key(PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr));
    // The final check refuses a key that does not belong to the certificate, so a mismatch fails
    // here and not in a later handshake.
    if (!key || SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1 ||
        SSL_CTX_check_private_key(context.get()) != 1) {
        throwOpenSslError("server private key");
    }
    return context;
}

}  // namespace tavrel::test
