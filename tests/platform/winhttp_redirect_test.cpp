// Redirects: which are followed (each announced with its URL first), and which are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/scoped_environment.h"
#include "server/scripted_server.h"
#include "server/test_certificates.h"
#include "standin/exchange_driver.h"
#include "standin/table_test.h"
#include "text/ascii_text.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

// An empty redirectPaths means that the first response is itself the final one, even when its
// status is 3xx, and that its own body is delivered.
struct RedirectCase {
    const char *name;
    std::vector<std::pair<std::string, Reply>> routes;  // the request starts at the first
    std::vector<std::string> redirectPaths;             // announced, in order
    std::string body;                                   // final body when followed
};

// The rows are built before any server exists, so a Location that needs the server's port cannot
// be written here; the test body fills in the one marked PLACEHOLDER. The other Locations are
// relative: "b?q=1" seen from "/dir/a" becomes "/dir/b?q=1", with the query as part of the route's
// path.
std::vector<RedirectCase> followedCases() {
    return {
        {"MovedThenFoundThenOk",
         {{"/a", Reply::redirect(301, "/b")},
          {"/b", Reply::redirect(302, "PLACEHOLDER/c")},
          {"/c", Reply::withLength(200, "done")}},
         {"/b", "/c"},
         "done"},
        {"SeeOther",
         {{"/a", Reply::redirect(303, "/b")}, {"/b", Reply::withLength(200, "303")}},
         {"/b"},
         "303"},
        {"Temporary",
         {{"/a", Reply::redirect(307, "/b")}, {"/b", Reply::withLength(200, "307")}},
         {"/b"},
         "307"},
        {"Permanent",
         {{"/a", Reply::redirect(308, "/b")}, {"/b", Reply::withLength(200, "308")}},
         {"/b"},
         "308"},
        {"RelativeToTheDirectory",
         {{"/dir/a", Reply::redirect(302, "b?q=1")}, {"/dir/b?q=1", Reply::withLength(200, "rel")}},
         {"/dir/b?q=1"},
         "rel"},
        {"RedirectBodyIsDiscarded",
         {{"/a", Reply::withLength(302, "redirect body", {{"Location", "/b"}})},
          {"/b", Reply::withLength(200, "final")}},
         {"/b"},
         "final"},
        {"MultipleChoicesIsAResponse",
         {{"/a", Reply::withLength(300, "choices", {{"Location", "/b"}})}},
         {},
         "choices"},
        {"FoundWithoutLocationIsAResponse",
         {{"/a", Reply::withLength(302, "nowhere")}},
         {},
         "nowhere"},
        {"FoundWithEmptyLocationIsAResponse",
         {{"/a", Reply::withLength(302, "nowhere", {{"Location", ""}})}},
         {},
         "nowhere"},
    };
}

class Followed : public StandinTableTest<RedirectCase> {};

TEST_P(Followed, AnnouncesEachRedirectAndDeliversTheFinalResponse) {
    const RedirectCase &c = GetParam();
    ScriptedServer server;
    const std::string base = server.url("");
    for (const auto &[path, reply] : c.routes) {
        Reply r = reply;
        // In the present table this matches just MovedThenFoundThenOk, the one row with three
        // routes. Any later row with three routes and a "/b" would have that reply replaced in the
        // same way.
        if (path == "/b" && c.routes.size() == 3) {
            r = Reply::redirect(302, base + "/c");  // an absolute Location
        }
        server.route(path, r);
    }
    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url(c.routes.front().first)));
    ASSERT_TRUE(driver.wait());
    EXPECT_EQ(driver.failure().second, 0u);
    EXPECT_EQ(driver.body(), c.body);
    std::vector<std::wstring> expected;
    for (const std::string &path : c.redirectPaths) {
        // Announcements carry the full URL whether the Location was relative or absolute, so the
        // expected paths are all put behind the server's base.
        expected.push_back(widen(base + path));
    }
    EXPECT_EQ(driver.redirects(), expected);
    // Every redirect is announced after the send completed and before the headers.
    auto notes = driver.notifications();
    // The least that must be there is one notification for the send, one for each redirect and one
    // for the headers. This has to be an ASSERT, because the checks below index up to 1 +
    // expected.size(). With two redirects, notes[1] and notes[2] are the redirects and notes[3]
    // the headers.
    ASSERT_GE(notes.size(), expected.size() + 2);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(notes[1 + i].status, static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_REDIRECT));
    }
    EXPECT_EQ(notes[1 + expected.size()].status,
              static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE));
    // One request for the start and one for each redirect. For the rows without redirects this
    // also shows that a 300 with a Location, or a 302 without a usable one, led to no second
    // request.
    EXPECT_EQ(server.requests().size(), expected.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Redirects, Followed, ::testing::ValuesIn(followedCases()),
                         [](const auto &info) { return std::string(info.param.name); });

class Refused : public ::testing::Test, protected WithoutProxies {};

// The first request and the ten followed redirects make eleven requests. The eleventh 302 is the
// one refused: it fails the receive and is not announced, which is why the two counts differ by
// one.
TEST_F(Refused, ALoopEndsAfterTenRedirects) {
    ScriptedServer server;
    server.route("/loop", Reply::redirect(302, "/loop"));
    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url("/loop")));
    ASSERT_TRUE(driver.wait());
    EXPECT_EQ(driver.failure(), std::make_pair(DWORD_PTR{API_RECEIVE_RESPONSE},
                                               DWORD{ERROR_WINHTTP_REDIRECT_FAILED}));
    EXPECT_EQ(driver.redirects().size(), 10u);
    EXPECT_EQ(server.requests().size(), 11u);
}

// The refusal fails the exchange rather than handing over the 301 as a response, and it comes
// before any announcement, so a reader never sees the ftp URL.
TEST_F(Refused, ANonHttpSchemeIsNotFollowed) {
    ScriptedServer server;
    server.route("/a", Reply::redirect(301, "ftp://127.0.0.1/file"));
    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url("/a")));
    ASSERT_TRUE(driver.wait());
    EXPECT_EQ(driver.failure(), std::make_pair(DWORD_PTR{API_RECEIVE_RESPONSE},
                                               DWORD{ERROR_WINHTTP_REDIRECT_FAILED}));
    EXPECT_TRUE(driver.redirects().empty());
}

// Proxies are removed for every test here, but trust is left to each one: SSL_CERT_FILE is either
// pointed at the file of ca_ or unset, and in each case before the driver starts.
class Tls : public ::testing::Test {
  protected:
    void SetUp() override { environment_.withoutProxies(); }
    ScopedEnvironment environment_;
    TestCertificateAuthority ca_;
};

TEST_F(Tls, ATrustedCertificateSucceedsAndHttpsToHttpsIsFollowed) {
    environment_.set("SSL_CERT_FILE", ca_.certificateFile());
    // The certificate has to name the host that the driver connects to; a trusted issuer alone is
    // not enough, as the mismatch case further down shows.
    ScriptedServer server(ca_.issue({"127.0.0.1"}));
    server.route("/a", Reply::redirect(302, "/b"));
    server.route("/b", Reply::withLength(200, "secret"));
    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url("/a")));
    ASSERT_TRUE(driver.wait());
    EXPECT_EQ(driver.failure().second, 0u);
    EXPECT_EQ(driver.body(), "secret");
    EXPECT_EQ(driver.redirects(), std::vector<std::wstring>{widen(server.url("/b"))});
}

TEST_F(Tls, HttpsToHttpIsRefused) {
    environment_.set("SSL_CERT_FILE", ca_.certificateFile());
    // A real server listens at the target, so a failure cannot come from an unreachable address.
    // Its empty request list at the end shows that the redirect was refused before anything was
    // sent in the clear.
    ScriptedServer plain;
    plain.route("/insecure", Reply::withLength(200, "plain"));
    ScriptedServer server(ca_.issue({"127.0.0.1"}));
    server.route("/a", Reply::redirect(302, plain.url("/insecure")));
    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url("/a")));
    ASSERT_TRUE(driver.wait());
    EXPECT_EQ(driver.failure(), std::make_pair(DWORD_PTR{API_RECEIVE_RESPONSE},
                                               DWORD{ERROR_WINHTTP_REDIRECT_FAILED}));
    EXPECT_TRUE(plain.requests().empty());
}

// Each case breaks one condition and keeps the other: the first has the right host name from an
// issuer outside SSL_CERT_FILE, the second the right issuer but another host name. Both must fail
// at the send, not at the receive, because the TLS handshake comes before the request.
TEST_F(Tls, UntrustedOrMismatchedCertificatesFailTheSend) {
    TestCertificateAuthority stranger("untrusted CA");
    struct Case {
        const char *name;
        ServerIdentity identity;
    };
    environment_.set("SSL_CERT_FILE", ca_.certificateFile());
    for (const Case &c : {Case{"untrusted issuer", stranger.issue({"127.0.0.1"})},
                          Case{"other host name", ca_.issue({"tavrel.example"})}}) {
        ScriptedServer server(c.identity);
        server.route("/", Reply::withLength(200, "must not arrive"));
        ExchangeDriver driver;
        // The case name goes into every message because both cases share one test. A failed ASSERT
        // leaves the whole test, so the second case does not run if the first stops here.
        ASSERT_TRUE(driver.startUrl(server.url("/"))) << c.name;
        ASSERT_TRUE(driver.wait()) << c.name;
        EXPECT_EQ(driver.failure(),
                  std::make_pair(DWORD_PTR{API_SEND_REQUEST}, DWORD{ERROR_WINHTTP_SECURE_FAILURE}))
            << c.name;
        // The route would answer if a request got through, so an empty list shows that the request
        // itself was held back, not just its response.
        EXPECT_TRUE(server.requests().empty()) << c.name;
    }
}

TEST_F(Tls, TheSystemStoreDoesNotTrustTheTestCa) {
    // Unsetting the variable keeps a value inherited from the caller's environment from deciding
    // the result. No route is needed, since the exchange has to end in the handshake.
    environment_.unset("SSL_CERT_FILE");
    ScriptedServer server(ca_.issue({"127.0.0.1"}));
    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url("/")));
    ASSERT_TRUE(driver.wait());
    EXPECT_EQ(driver.failure(),
              std::make_pair(DWORD_PTR{API_SEND_REQUEST}, DWORD{ERROR_WINHTTP_SECURE_FAILURE}));
}

}  // namespace
}  // namespace tavrel::test
