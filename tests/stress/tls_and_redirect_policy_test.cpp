// Security defaults of the stand-in as the client meets them: the peer's certificate chain and
// host name are verified (with the test CA trusted through SSL_CERT_FILE), and redirects stay
// within http and https and never step down from https to http.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "e2e/outcome_text.h"
#include "inprocess/exchange_runner.h"
#include "process/scoped_environment.h"
#include "process/stdout_capture.h"
#include "server/scripted_server.h"
#include "server/test_certificates.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

// Served by the TLS peers and compared against on success; in the untrusted cases it is the text
// that would come back if verification let the exchange through.
const std::string kSecureBody = "served over TLS";

// Members are destroyed in reverse order, so environment_ goes before trusted_, whose certificate
// file SSL_CERT_FILE names. Keep the authority declared first.
class SecurePeer : public testing::Test {
  protected:
    void SetUp() override {
        environment_.withoutProxies().set("SSL_CERT_FILE", trusted_.certificateFile());
    }

    // The silencer lives only for this call, so it is gone before the caller's assertions report
    // anything. The exchange gets a 5000 ms receive time-out within an overall bound of 20 s.
    ExchangeOutcome fetchQuietly(const std::string &url) {
        StdoutSilencer silence;
        return runExchange(url, 5000, 20s);
    }

    TestCertificateAuthority trusted_{"tavrel trusted test CA"};
    ScopedEnvironment environment_;
};

TEST_F(SecurePeer, TrustedCertificateForTheAddressIsAccepted) {
    ScriptedServer server(trusted_.issue({"127.0.0.1"}));
    server.route("/", Reply::withLength(200, kSecureBody));
    ExchangeOutcome outcome = fetchQuietly(server.url("/"));
    // Stops the test here on a hang, since the remaining fields describe a finished exchange.
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.kind, 0) << outcome.narrowMessage();
    EXPECT_EQ(outcome.body, kSecureBody);
}

struct UntrustedCase {
    std::string name;
    bool otherAuthority;  // issued by a CA that is not trusted
    std::vector<std::string> names;
};

void PrintTo(const UntrustedCase &row, std::ostream *out) {
    *out << row.name;
}

// SecurePeer already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UntrustedPeer : public SecurePeer, public testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedPeer, FailsWithSecureFailureAndSendsNothing) {
    TestCertificateAuthority stranger("tavrel unknown CA");
    const UntrustedCase &row = GetParam();
    // For WrongHostName otherAuthority is false, so trusted_ signs a certificate for
    // not-this-host.example: the chain is good and only the name can be the reason for refusal.
    // UnknownAuthority is the reverse, with the right address but a signer absent from
    // SSL_CERT_FILE.
    ScriptedServer server((row.otherAuthority ? stranger : trusted_).issue(row.names));
    server.route("/", Reply::withLength(200, kSecureBody));
    ExchangeOutcome outcome = fetchQuietly(server.url("/"));
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.kind, 1);
    EXPECT_EQ(outcome.narrowMessage(),
              requestErrorText("WinHttpSendRequest", 12175, "API_SEND_REQUEST"));
    EXPECT_EQ(outcome.body, "");
    // The certificate is checked during the handshake, before any HTTP bytes, so a correct refusal
    // leaves the server without a single request.
    EXPECT_TRUE(server.requests().empty()) << "a request went to an unverified peer";
}

INSTANTIATE_TEST_SUITE_P(
    Tls, UntrustedPeer,
    testing::Values(UntrustedCase{"UnknownAuthority", true, {"127.0.0.1"}},
                    UntrustedCase{"WrongHostName", false, {"not-this-host.example"}},
                    UntrustedCase{"WrongAddress", false, {"127.0.0.2"}}),
    [](const testing::TestParamInfo<UntrustedCase> &info) { return info.param.name; });

TEST_F(SecurePeer, RedirectFromHttpsToHttpIsRefused) {
    // The plain server comes first because the redirect script below needs its URL.
    ScriptedServer plain;
    plain.route("/landing", Reply::withLength(200, "downgraded"));
    ScriptedServer secure(trusted_.issue({"127.0.0.1"}));
    secure.route("/", Reply::redirect(302, plain.url("/landing")));
    ExchangeOutcome outcome = fetchQuietly(secure.url("/"));
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.kind, 1);
    // The error belongs to the receive step, unlike a certificate failure: the first request was
    // sent and answered, and the redirect in that answer is what gets refused.
    EXPECT_EQ(outcome.narrowMessage(),
              requestErrorText("WinHttpSendRequest", 12156, "API_RECEIVE_RESPONSE"));
    EXPECT_TRUE(plain.requests().empty()) << "the downgraded URL was fetched";
}

// The allowed directions, so that the refusal above is the policy and not a broken redirect.
TEST_F(SecurePeer, RedirectsWithinHttpsAndUpToHttpsAreFollowed) {
    ScriptedServer secure(trusted_.issue({"127.0.0.1"}));
    secure.route("/next", Reply::withLength(200, kSecureBody));
    secure.route("/", Reply::redirect(301, "/next"));
    ScriptedServer plain;
    // Two hops: http to the secure root by 302, then 301 to /next. That location is relative, so
    // it resolves against the https URL and stays on https.
    plain.route("/", Reply::redirect(302, secure.url("/")));
    ExchangeOutcome outcome = fetchQuietly(plain.url("/"));
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.kind, 0) << outcome.narrowMessage();
    EXPECT_EQ(outcome.body, kSecureBody);
}

struct ForeignScheme {
    std::string name;
    std::string location;
};

void PrintTo(const ForeignScheme &row, std::ostream *out) {
    *out << row.name;
}

// No TLS is involved here, so this suite does without SecurePeer and its certificate authority.
class ForeignRedirect : public testing::TestWithParam<ForeignScheme> {};

TEST_P(ForeignRedirect, IsRefused) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    ScriptedServer server;
    server.route("/", Reply::redirect(302, GetParam().location));
    ExchangeOutcome outcome;
    {
        StdoutSilencer silence;
        outcome = runExchange(server.url("/"), 5000, 20s);
    }
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.kind, 1);
    EXPECT_EQ(outcome.narrowMessage(),
              requestErrorText("WinHttpSendRequest", 12156, "API_RECEIVE_RESPONSE"));
}

// The exact message matters as well as the failure: a client that followed the Data row, for
// instance, could finish with kind 0 and the body "hi" without touching the network.
INSTANTIATE_TEST_SUITE_P(Redirect, ForeignRedirect,
                         testing::Values(ForeignScheme{"File", "file:///etc/passwd"},
                                         ForeignScheme{"Ftp", "ftp://127.0.0.1:1/file"},
                                         ForeignScheme{"Data", "data:text/plain,hi"},
                                         ForeignScheme{"Gopher", "gopher://127.0.0.1:1/"},
                                         ForeignScheme{"Dict", "dict://127.0.0.1:1/d"}),
                         [](const testing::TestParamInfo<ForeignScheme> &info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace tavrel::test
