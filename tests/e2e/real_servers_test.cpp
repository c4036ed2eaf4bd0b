// The program against real servers that the project did not write: nginx serving the page,
// tinyproxy forwarding it and tunnelling https with CONNECT, a 301 to https checked against a
// test CA. Each test process runs in a network and mount namespace of its own, where only
// loopback exists and a private /etc/hosts resolves www.example.com to 127.0.0.1: the program's
// fixed URL reaches the nginx started here on port 80, and nothing can leave the machine. The
// namespace is private, so the fixed ports (80, 443, the proxy's) cannot collide with anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/process_runner.h"
#include "process/scoped_environment.h"
#include "realpeer/peer_configurations.h"
#include "realpeer/peer_process.h"
#include "realpeer/private_network.h"
#include "realpeer/temp_folder.h"
#include "server/test_certificates.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kProxyPort = 3128;
const std::string kProxyUrl = "http://127.0.0.1:" + std::to_string(kProxyPort);
const std::string kPage = "<!DOCTYPE html>\n<html><body><p>Served by nginx.</p></body></html>\n";
const std::string kUntrusted =
    "WinHttpSendRequest: REQUEST_ERROR - error 12175, result API_RECEIVE_RESPONSE";

// nginx's access-log lines for the program's request: no Accept-Encoding, the fixed agent.
const std::string kPageServed = "80 200 \"GET / HTTP/1.1\" \"Tavrel/1.0\" \"-\"";
const std::string kRedirected = "80 301 \"GET / HTTP/1.1\" \"Tavrel/1.0\" \"-\"";
const std::string kServedOverTls = "443 200 \"GET / HTTP/1.1\" \"Tavrel/1.0\" \"-\"";
// tinyproxy's account of the requests it was given.
const std::string kForwarded = "GET http://www.example.com/ HTTP/1.1";
const std::string kTunnelled = "CONNECT www.example.com:443 HTTP/1.1";

struct RealServerCase {
    std::string name;
    NginxSite site;
    bool throughProxy;
    bool trustTheServer;  // SSL_CERT_FILE names the server's CA, or another one
    std::string expectedOut;
    std::vector<std::string> expectedAccessLog;
    std::vector<std::string> expectedProxyRequests;
};

void PrintTo(const RealServerCase &row, std::ostream *out) {
    *out << row.name;
}

std::vector<RealServerCase> realServerCases() {
    const std::string twice = kPage + kPage;
    return {
        {"DirectToNginx", NginxSite::Page, false, true, twice, {kPageServed}, {}},
        {"ThroughTinyproxy", NginxSite::Page, true, true, twice, {kPageServed}, {kForwarded}},
        {"RedirectToHttpsDirect",
         NginxSite::RedirectToHttps,
         false,
         true,
         twice,
         {kRedirected, kServedOverTls},
         {}},
        {"RedirectToHttpsThroughConnect",
         NginxSite::RedirectToHttps,
         true,
         true,
         twice,
         {kRedirected, kServedOverTls},
         {kForwarded, kTunnelled}},
        {"UntrustedCaDirect",
         NginxSite::RedirectToHttps,
         false,
         false,
         kUntrusted,
         {kRedirected},
         {}},
        {"UntrustedCaThroughConnect",
         NginxSite::RedirectToHttps,
         true,
         false,
         kUntrusted,
         {kRedirected},
         {kForwarded, kTunnelled}},
    };
}

// The lines of `text`, without their line ends.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The request lines tinyproxy logged, whatever their method: lines of its log level CONNECT
// ("CONNECT   <time> [<pid>]: Request (file descriptor N): LINE").
std::vector<std::string> proxyRequests(const std::string &log) {
    std::vector<std::string> requests;
    for (const std::string &line : linesOf(log)) {
        if (line.rfind("CONNECT", 0) != 0 || line.find("]: Request (") == std::string::npos)
            continue;
        requests.push_back(line.substr(line.find("): ") + 3));
    }
    return requests;
}

class RealServers : public testing::TestWithParam<RealServerCase> {
  protected:
    // Why the tests cannot run here; empty when they can.
    static std::string &unavailable() {
        static std::string reason;
        return reason;
    }

    static void SetUpTestSuite() {
        if (std::string(TAVREL_NGINX).empty() || std::string(TAVREL_TINYPROXY).empty()) {
            unavailable() = "nginx and tinyproxy are needed (bash scripts/install-deps.sh test)";
            return;
        }
        // /etc/hosts (the file bind-mounted, or a copy) outlives the folder.
        TempFolder folder("tavrel-hosts-");
        std::string hosts =
            folder.write("hosts", "127.0.0.1 localhost\n127.0.0.1 www.example.com\n");
        std::filesystem::create_directory(folder.file("scratch"));
        unavailable() = hosts.empty() ? "cannot write a hosts file"
                                      : enterPrivateNetwork(hosts, folder.file("scratch"));
    }

    void SetUp() override {
        if (!unavailable().empty())
            GTEST_SKIP() << "real-server tests skipped: " << unavailable();
        ASSERT_FALSE(folder_.path().empty());
        std::filesystem::create_directories(folder_.file("html"));
        ASSERT_NE(folder_.write("html/index.html", kPage), "");
        ServerIdentity identity = authority_.issue({"www.example.com"});
        ASSERT_NE(folder_.write("server.pem", identity.certificatePem), "");
        ASSERT_NE(folder_.write("server.key", identity.privateKeyPem), "");
        std::string nginxConf =
            folder_.write("nginx.conf", nginxConfiguration(folder_.path(), GetParam().site));
        std::string proxyConf =
            folder_.write("tinyproxy.conf", tinyproxyConfiguration(folder_.path(), kProxyPort));
        ASSERT_NE(nginxConf, "");
        ASSERT_NE(proxyConf, "");

        ASSERT_EQ(nginx_.start({TAVREL_NGINX, "-p", folder_.path(), "-c", nginxConf, "-e",
                                folder_.file("nginx-error.log")},
                               folder_.file("nginx.out")),
                  "");
        ASSERT_EQ(tinyproxy_.start({TAVREL_TINYPROXY, "-d", "-c", proxyConf},
                                   folder_.file("tinyproxy.out")),
                  "");
        for (uint16_t port : {80, 443})
            ASSERT_TRUE(nginx_.waitForListener(port, 10s))
                << "nginx is not listening on " << port << ":\n"
                << folder_.read("nginx.out") << folder_.read("nginx-error.log");
        ASSERT_TRUE(tinyproxy_.waitForListener(kProxyPort, 10s))
            << "tinyproxy is not listening:\n"
            << folder_.read("tinyproxy.out") << folder_.read("tinyproxy.log");
    }

    // The lines of a log once it holds `count` of them, or after a bounded wait: a server
    // may write its line just after the client has its answer.
    std::vector<std::string> logLines(const std::string &name, size_t count,
                                      std::vector<std::string> (*parse)(const std::string &)) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        std::vector<std::string> lines = parse(folder_.read(name));
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            lines = parse(folder_.read(name));
        }
        return lines;
    }

    TempFolder folder_{"tavrel-real-servers-"};
    TestCertificateAuthority authority_;
    TestCertificateAuthority stranger_{"tavrel stranger CA"};
    PeerProcess nginx_;
    PeerProcess tinyproxy_;
};

TEST_P(RealServers, FetchesThePageAsTheServersSawIt) {
    const RealServerCase &row = GetParam();
    std::vector<std::string> removed = proxyVariables();
    removed.insert(removed.end(), {"SSL_CERT_FILE", "SSL_CERT_DIR"});
    std::vector<std::string> added = {"SSL_CERT_FILE=" + (row.trustTheServer
                                                              ? authority_.certificateFile()
                                                              : stranger_.certificateFile())};
    if (row.throughProxy)
        added.insert(added.end(), {"http_proxy=" + kProxyUrl, "https_proxy=" + kProxyUrl});

    ProcessResult result = runProcess({TAVREL_BINARY}, environmentWith(removed, added), 20s);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.out, row.expectedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(logLines("access.log", row.expectedAccessLog.size(), linesOf), row.expectedAccessLog);
    EXPECT_EQ(logLines("tinyproxy.log", row.expectedProxyRequests.size(), proxyRequests),
              row.expectedProxyRequests);
}

INSTANTIATE_TEST_SUITE_P(Real, RealServers, testing::ValuesIn(realServerCases()),
                         [](const testing::TestParamInfo<RealServerCase> &info) {
                             return info.param.name;
                         });

// This process's mount table, a line per mount, as the kernel lists it.
std::vector<std::string> mountTable() {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    return linesOf(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The lines of `table` that `other` lacks, at most a few of them and then their count.
std::string linesMissingFrom(const std::vector<std::string> &table,
                             const std::vector<std::string> &other) {
    std::string text;
    size_t count = 0;
    for (const std::string &line : table) {
        if (std::find(other.begin(), other.end(), line) != other.end())
            continue;
        if (++count <= 5)
            text += "  " + line + "\n";
    }
    return count == 0 ? "" : text + "  (" + std::to_string(count) + " lines)\n";
}

// Whatever the rows mount (the hosts file, an overlay of /etc, a bind of / onto itself where / is
// no mount point) stays in their own namespace: the rows run in a child process of this program,
// and this process's mount table is the same before and after.
TEST(RealServerNamespaces, LeaveTheCallersMountTableAsItWas) {
    const std::vector<std::string> before = mountTable();
    ASSERT_FALSE(before.empty()) << "cannot read /proc/self/mountinfo";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ProcessResult rows =
        runProcess({self, "--gtest_filter=Real/RealServers.*"}, environmentWith({}, {}), 50s);
    const std::vector<std::string> after = mountTable();
    EXPECT_EQ(linesMissingFrom(after, before), "") << "mounts that the rows left behind";
    EXPECT_EQ(linesMissingFrom(before, after), "") << "mounts that went away during the rows";
    ASSERT_TRUE(rows.exitedWith(0)) << rows.describe() << "\n" << rows.out << rows.err;
    const size_t skipped = rows.out.find("real-server tests skipped: ");
    if (skipped != std::string::npos)
        GTEST_SKIP() << rows.out.substr(skipped, rows.out.find('\n', skipped) - skipped);
}

}  // namespace
}  // namespace tavrel::test
