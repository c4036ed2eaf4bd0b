// Certificates made at test time with OpenSSL: a throw-away certificate authority and server
// identities it issues, written to a private temporary folder that is removed on destruction.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavrel::test {

// A server's certificate (issued by a TestCertificateAuthority) and its private key, as PEM.
struct ServerIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
};

class TestCertificateAuthority {
  public:
    // A new CA with a fresh key (EC P-256) and the given common name.
    explicit TestCertificateAuthority(const std::string &commonName = "tavrel test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority &) = delete;
    TestCertificateAuthority &operator=(const TestCertificateAuthority &) = delete;

    // A server certificate for the given names: DNS names, or IP literals such as "127.0.0.1"
    // (placed in subjectAltName as IP addresses). Valid from an hour ago for a day.
    ServerIdentity issue(const std::vector<std::string> &names) const;

    // The CA certificate as PEM, and the path of a file holding it (for SSL_CERT_FILE).
    const std::string &certificatePem() const;
    const std::string &certificateFile() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel::test
