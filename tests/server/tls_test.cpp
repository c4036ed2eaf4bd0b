// HTTPS with certificates of the test CA, checked by an OpenSSL client the way libcurl checks
// them: chain to a trusted CA file, then the host name or IP address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/scripted_server.h"
#include "server/test_certificates.h"

namespace tavrel::test {
namespace {

struct TlsExchange {
    // Stays false when the connection or the handshake fails, so a caller cannot tell those apart
    // from a rejected certificate.
    bool verified = false;
    std::string response;
};

// Connects to 127.0.0.1:port trusting only the CA in `caFile`, expects the certificate to name
// `expectedName` (DNS name or IP literal), and on success sends one request and reads the
// response until the server closes.
TlsExchange exchange(uint16_t port, const std::string &caFile, const std::string &expectedName,
                     const std::string &request) {
    TlsExchange result;
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    // With this mode a client's handshake itself fails when the chain or the expected name does
    // not check out.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so needs a void
    // function.
    EXPECT_EQ(SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr), 1);
    SSL *ssl = SSL_new(context);
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    in_addr ignored;
    // IP addresses and DNS names are matched against different kinds of certificate entry, hence
    // the two setters. The server name extension is sent for names only, as it does not allow IP
    // literals.
    if (inet_pton(AF_INET, expectedName.c_str(), &ignored) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(param, expectedName.c_str());
    } else {
        X509_VERIFY_PARAM_set1_host(param, expectedName.c_str(), 0);
        SSL_set_tlsext_host_name(ssl, expectedName.c_str());
    }

    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval bound{5, 0};
    // These limit each receive and send to 5 s, so a silent server makes the handshake or a read
    // fail instead of hanging the test.
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        SSL_set_fd(ssl, socket);
        result.verified = SSL_connect(ssl) == 1 && SSL_get_verify_result(ssl) == X509_V_OK;
        if (result.verified &&
            SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
            char piece[4096];
            int got;
            // Ends on any result that is not positive, be it a close, an error or a timeout; what
            // has arrived is kept.
            while ((got = SSL_read(ssl, piece, sizeof piece)) > 0) {
                result.response.append(piece, static_cast<size_t>(got));
            }
        }
    }
    // SSL_set_fd leaves ownership of the descriptor with the caller, so freeing the session does
    // not close the socket and it is closed separately.
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(socket);
    // OpenSSL keeps its errors in a queue per thread; entries left by a rejected handshake could
    // be mistaken for the result of a later call.
    ERR_clear_error();
    return result;
}

// Asking to close is what ends the read loop in exchange, which does not look at Content-Length.
const std::string kRequest = "GET /secure HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
const std::string kResponse = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret";

struct TrustCase {
    std::string name;
    bool trustServersCa;
    std::string expectedName;
    bool verifies;
};

class Tls : public testing::TestWithParam<TrustCase> {};

TEST_P(Tls, VerifiesOnlyWithTheIssuingCaAndANameTheCertificateCarries) {
    TestCertificateAuthority ca;
    // Never signs anything here; the rows that trust it must fail although the name is right.
    TestCertificateAuthority otherCa("another test CA");
    ScriptedServer server(ca.issue({"localhost", "127.0.0.1", "::1"}));
    server.route("/secure", Reply::withLength(200, "secret"));
    EXPECT_EQ(server.url("/secure"),
              "https://127.0.0.1:" + std::to_string(server.port()) + "/secure");

    const TrustCase &row = GetParam();
    const auto result =
        exchange(server.port(), (row.trustServersCa ? ca : otherCa).certificateFile(),
                 row.expectedName, kRequest);
    EXPECT_EQ(result.verified, row.verifies);
    EXPECT_EQ(result.response, row.verifies ? kResponse : "");
    // Zero on rejection, because the client gives up in the handshake and sends no HTTP. The count
    // is taken before the second exchange adds a request of its own.
    EXPECT_EQ(server.requests().size(), row.verifies ? 1u : 0u);

    // A rejected handshake ended only its own connection.
    const auto after = exchange(server.port(), ca.certificateFile(), "localhost", kRequest);
    EXPECT_TRUE(after.verified);
    EXPECT_EQ(after.response, kResponse);
}

// Each failing row breaks one condition only: otherCa keeps a valid name, while the two wrong
// names keep the right CA.
INSTANTIATE_TEST_SUITE_P(Trust, Tls,
                         testing::ValuesIn(std::vector<TrustCase>{
                             {"dnsName", true, "localhost", true},
                             {"ipAddress", true, "127.0.0.1", true},
                             {"otherCa", false, "localhost", false},
                             {"wrongName", true, "wrong.example", false},
                             {"wrongAddress", true, "127.0.0.2", false},
                         }),
                         [](const auto &info) { return info.param.name; });

TEST(TestCertificateAuthority, WritesItsCertificateToAPrivateFileRemovedWithIt) {
    // Declared outside the block so that the path outlives the authority whose destructor must
    // remove the file.
    std::string file;
    {
        TestCertificateAuthority ca;
        file = ca.certificateFile();
        EXPECT_EQ(access(file.c_str(), R_OK), 0);
        EXPECT_NE(ca.certificatePem().find("-----BEGIN CERTIFICATE-----"), std::string::npos);
        const ServerIdentity identity = ca.issue({"localhost"});
        // Matches the tail of the PEM label, so a label that names the key type before "PRIVATE
        // KEY" passes as well.
        EXPECT_NE(identity.privateKeyPem.find("PRIVATE KEY-----"), std::string::npos);
        EXPECT_NE(identity.certificatePem, ca.certificatePem());
    }
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace tavrel::test
