/*
 * Makes X.509 certificates in memory with OpenSSL: a self-signed authority, and server
 * certificates signed with its key. Both kinds follow the same path: a fresh key, the basic
 * fields, the extensions, and the signature last, because it covers everything set before it. The
 * authority keeps its key in memory and also writes its certificate, without the key, to a file in
 * a temporary folder, for clients that load trusted certificates from a path. Issuing leaves the
 * authority unchanged.
 */
#include "server/test_certificates.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "server/openssl_handles.h"

namespace tavrel::test {

namespace {

// Both offsets count from the present, so the whole window is 25 hours: one behind and 24 ahead.
// The hour behind also tolerates a peer whose clock is slightly slow.
constexpr long kValidFromSeconds = -60 * 60;
constexpr long kValidForSeconds = 24 * 60 * 60;

KeyHandle newEcKey() {
    KeyHandle key(EVP_EC_gen("P-256"));
    if (!key) {
        throwOpenSslError("EVP_EC_gen");
    }
    return key;
}

bool isIpLiteral(const std::string &name) {
    unsigned char address[16];
    return inet_pton(AF_INET, name.c_str(), address) == 1 ||
           inet_pton(AF_INET6, name.c_str(), address) == 1;
}

std::string toPem(int (*write)(BIO *, void *), void *object, const char *what) {
    BioHandle bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get(), object) != 1) {
        throwOpenSslError(what);
    }
    char *data = nullptr;
    // The data still belongs to the BIO, so it is copied into the string before the handle frees
    // it.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string certificateToPem(X509 *certificate) {
    return toPem(
        [](BIO *bio, void *object) { return PEM_write_bio_X509(bio, static_cast<X509 *>(object)); },
        certificate, "PEM_write_bio_X509");
}

// With no cipher and no passphrase given, the key is written unencrypted, so it can be loaded
// without a prompt.
std::string keyToPem(EVP_PKEY *key) {
    return toPem(
        [](BIO *bio, void *object) {
            return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY *>(object), nullptr, nullptr,
                                            0, nullptr, nullptr);
        },
        key, "PEM_write_bio_PrivateKey");
}

// The context names both certificates because some values are computed from them: "hash" uses the
// certificate's own public key, and "keyid" copies the issuer's subject key identifier.
void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        throwOpenSslError(std::string("extension ") + OBJ_nid2sn(nid));
    }
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked.
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    if (added != 1) {
        throwOpenSslError("X509_add_ext");
    }
}

// Builds the entries as structures instead of a configuration string, so commas or colons in a
// name are not read as syntax. Each object has one owner at a time: the value passes to its entry,
// and the entry to the list.
void addSubjectAltNames(X509 *certificate, const std::vector<std::string> &names) {
    GENERAL_NAMES *entries = sk_GENERAL_NAME_new_null();
    if (entries == nullptr) {
        throwOpenSslError("sk_GENERAL_NAME_new_null");
    }
    // Failures leave the loop through this flag instead of throwing, so the list and the entries
    // already in it are freed in one place below.
    bool complete = true;
    for (const auto &name : names) {
        GENERAL_NAME *entry = GENERAL_NAME_new();
        if (entry == nullptr) {
            complete = false;
            break;
        }
        if (isIpLiteral(name)) {
            ASN1_OCTET_STRING *address = a2i_IPADDRESS(name.c_str());
            if (address == nullptr) {
                GENERAL_NAME_free(entry);
                complete = false;
                break;
            }
            // The entry owns the address from here on, so freeing the entry frees both.
            GENERAL_NAME_set0_value(entry, GEN_IPADD, address);
        } else {
            ASN1_IA5STRING *dns = ASN1_IA5STRING_new();
            if (dns == nullptr ||
                ASN1_STRING_set(dns, name.data(), static_cast<int>(name.size())) != 1) {
                ASN1_IA5STRING_free(dns);
                GENERAL_NAME_free(entry);
                complete = false;
                break;
            }
            GENERAL_NAME_set0_value(entry, GEN_DNS, dns);
        }
        if (sk_GENERAL_NAME_push(entries, entry) == 0) {
            GENERAL_NAME_free(entry);
            complete = false;
            break;
        }
    }
    // The list is encoded into the certificate, not kept by it, so it is freed on success too.
    const bool added =
        complete && X509_add1_ext_i2d(certificate, NID_subject_alt_name, entries, 0, 0) == 1;
    GENERAL_NAMES_free(entries);
    if (!added) {
        throwOpenSslError("subjectAltName");
    }
}

// A version 3 certificate with a random serial, the validity window, `key`'s public half and
// the subject's common name; its issuer name is the issuer's subject (itself when self-signed).
CertificateHandle newCertificate(EVP_PKEY *key, const std::string &commonName, X509 *issuer) {
    CertificateHandle certificate(X509_new());
    if (!certificate) {
        throwOpenSslError("X509_new");
    }
    X509 *x = certificate.get();
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) {
        throwOpenSslError("RAND_bytes");
    }
    serial[0] &= 0x7f;  // positive
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet =
        number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x)) != nullptr;
    BN_free(number);
    X509_NAME *subject = X509_get_subject_name(x);
    // The order matters: the common name must be in the subject before the issuer name is copied,
    // because a self-signed certificate copies its own subject.
    if (!serialSet || X509_set_version(x, X509_VERSION_3) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(x), kValidFromSeconds) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(x), kValidForSeconds) == nullptr ||
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(commonName.c_str()), -1,
                                   -1, 0) != 1 ||
        X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : subject) != 1 ||
        X509_set_pubkey(x, key) != 1) {
        throwOpenSslError("certificate fields");
    }
    return certificate;
}

}  // namespace

struct TestCertificateAuthority::Impl {
    KeyHandle key;
    CertificateHandle certificate;
    std::string certificatePem;
    std::string folder;
    std::string certificateFile;

    // Runs even when the authority's constructor throws, since impl_ is complete by then. Each
    // path is set only once its file or folder exists, so only what was made is removed. The file
    // goes first because rmdir needs an empty folder.
    ~Impl() {
        if (!certificateFile.empty()) {
            std::remove(certificateFile.c_str());
        }
        if (!folder.empty()) {
            ::rmdir(folder.c_str());
        }
    }
};

TestCertificateAuthority::TestCertificateAuthority(const std::string &commonName)
    : impl_(std::make_unique<Impl>()) {
    impl_->key = newEcKey();
    impl_->certificate = newCertificate(impl_->key.get(), commonName, nullptr);
    X509 *ca = impl_->certificate.get();
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must come before the authority key identifier: this certificate is its own issuer, and that
    // extension copies the identifier added here.
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    addExtension(ca, ca, NID_authority_key_identifier, "keyid:always");
    if (X509_sign(ca, impl_->key.get(), EVP_sha256()) == 0) {
        throwOpenSslError("X509_sign (CA)");
    }
    impl_->certificatePem = certificateToPem(ca);

    const char *tmp = std::getenv("TMPDIR");
    std::string folderTemplate =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavrel-test-ca-XXXXXX";
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real path afterwards.
    if (::mkdtemp(folderTemplate.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    impl_->folder = folderTemplate;
    const std::string file = impl_->folder + "/ca.pem";
    std::FILE *out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        throw std::system_error(errno, std::generic_category(), "writing " + file);
    }
    // Set before writing, so a partly written file is removed as well.
    impl_->certificateFile = file;
    const bool written = std::fwrite(impl_->certificatePem.data(), 1, impl_->certificatePem.size(),
                                     out) == impl_->certificatePem.size();
    // fclose flushes what is still buffered, so a full disk may show up only here. It is called
    // first so that the file is closed even after a short write.
    if (std::fclose(out) != 0 || !written) {
        throw std::runtime_error("writing " + file);
    }
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

ServerIdentity TestCertificateAuthority::issue(const std::vector<std::string> &names) const {
    if (names.empty()) {
        throw std::invalid_argument("a server certificate needs at least one name");
    }
    KeyHandle key = newEcKey();
    CertificateHandle leaf = newCertificate(key.get(), names.front(), impl_->certificate.get());
    X509 *x = leaf.get();
    X509 *ca = impl_->certificate.get();
    addExtension(x, ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, ca, NID_key_usage, "critical,digitalSignature");
    addExtension(x, ca, NID_ext_key_usage, "serverAuth");
    addExtension(x, ca, NID_subject_key_identifier, "hash");
    addExtension(x, ca, NID_authority_key_identifier, "keyid:always");
    addSubjectAltNames(x, names);
    // Signed with the authority's key, not the new one; X509_sign returns the signature's size, or
    // 0 on failure.
    if (X509_sign(x, impl_->key.get(), EVP_sha256()) == 0) {
        throwOpenSslError("X509_sign (server)");
    }
    return ServerIdentity{certificateToPem(x), keyToPem(key.get())};
}

const std::string &TestCertificateAuthority::certificatePem() const {
    return impl_->certificatePem;
}

const std::string &TestCertificateAuthority::certificateFile() const {
    return impl_->certificateFile;
}

}  // namespace tavrel::test
