// The client with the real stand-in against the scripted loopback server: each row pairs a
// scripted reply with everything the client must make of it (the console text, the body, the
// error record and both wide views) and the request that the server must have seen.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "inprocess/exchange_runner.h"
#include "process/scoped_environment.h"
#include "process/stdout_capture.h"
#include "server/scripted_server.h"
#include "server/test_certificates.h"
#include "tavrel/platform.h"
#include "text/ascii_text.h"
#include "text/wide_reference.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

struct Route {
    std::string target;
    Reply reply;
};

enum class Transport { Plain, TrustedTls, UntrustedTls };

struct ExchangeCase {
    std::string name;
    std::vector<Route> routes;
    std::string path = "/";
    std::vector<EnvironmentSetting> environment;
    Transport transport = Transport::Plain;
    // What the client must make of it.
    int kind = 0;
    std::wstring message;
    std::string body;
    std::string console;
    std::wstring headers;
    std::wstring response;
    size_t requests = 1;
};

void PrintTo(const ExchangeCase &row, std::ostream *out) {
    *out << row.name;
}

std::string upToFirstZero(const std::string &bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

// A 200 head of exactly `total` bytes, announcing a body of `bodyLength` bytes, padded with
// filler header lines of at most 1000 bytes.
std::string headOfSize(size_t total, size_t bodyLength) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodyLength) + "\r\n";
    size_t remaining = total - head.size() - 2;
    for (int index = 0; remaining > 0; ++index) {
        const size_t line = remaining >= 1100 ? 1000 : remaining;
        std::string name = "X-Filler-" + std::to_string(index) + ": ";
        head += name + std::string(line - name.size() - 2, 'a') + "\r\n";
        remaining -= line;
    }
    return head + "\r\n";
}

// A successful exchange of `reply`, whose head is `head`, at "/".
ExchangeCase answered(std::string name, const std::string &head, Reply reply, std::string body,
                      std::wstring response, std::vector<EnvironmentSetting> environment = {}) {
    ExchangeCase row;
    row.name = std::move(name);
    row.routes = {{"/", std::move(reply)}};
    row.environment = std::move(environment);
    row.console = upToFirstZero(body);
    row.body = std::move(body);
    row.headers = widen(head);
    row.response = std::move(response);
    return row;
}

// The same, with the head and the body sent in one piece.
ExchangeCase answered(std::string name, const std::string &head, std::string body,
                      std::wstring response, std::vector<EnvironmentSetting> environment = {}) {
    Reply reply;
    reply.send(head + body);
    return answered(std::move(name), head, std::move(reply), std::move(body), std::move(response),
                    std::move(environment));
}

std::string lengthHead(size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

// The locale variables that name the ANSI code page, with only LANG set (or none at all).
std::vector<EnvironmentSetting> locale(std::optional<std::string> lang) {
    return {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", std::move(lang)}};
}

// `lines` repeated, each followed by a line feed, until the text holds at least `bytes` bytes;
// one line of more than 64 KiB without a line feed comes first.
std::string manyLines(const std::vector<std::string> &lines, size_t bytes) {
    std::string text(70 * 1024 + 5, 'x');
    text += '\n';
    for (size_t i = 0; text.size() < bytes; ++i) {
        text += lines[i % lines.size()];
        text += '\n';
    }
    return text;
}

// `bytes` converted in one call from the code page that `lang` names, up to the first zero
// character: what the wide view must hold.
std::wstring convertedInOneCall(const std::string &bytes, const std::string &lang) {
    ScopedEnvironment environment(locale(lang));
    return convertedUpToFirstZero(bytes);
}

std::vector<ExchangeCase> exchangeCases() {
    std::vector<ExchangeCase> rows;

    rows.push_back(answered("LengthDelimited", lengthHead(11), "hello world", L"hello world"));
    {
        const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        Reply reply;
        reply.send(head).send("5\r\nhello\r\n").pause(50ms).send("6\r\n world\r\n0\r\n\r\n");
        rows.push_back(answered("Chunked", head, reply, "hello world", L"hello world"));
    }
    {
        const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        Reply reply;
        reply.send(head).send("first part, ").pause(50ms).send("second part").close();
        rows.push_back(answered("CloseDelimited", head, reply, "first part, second part",
                                L"first part, second part"));
    }
    rows.push_back(answered("EmptyBody", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "", L""));
    rows.push_back(answered("NotFoundWithBody",
                            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n"
                            "Content-Length: 12\r\n\r\n",
                            "no such page", L"no such page"));
    rows.push_back(answered("HeadNearSizeLimit", headOfSize(63 * 1024, 2), "ok", L"ok"));
    {
        ExchangeCase row;
        row.name = "HeadOverSizeLimit";
        Reply reply;
        reply.send(headOfSize(65 * 1024, 2) + "ok");
        row.routes = {{"/", reply}};
        row.kind = 1;
        row.message =
            L"WinHttpSendRequest: REQUEST_ERROR - error 12182, result API_RECEIVE_RESPONSE";
        rows.push_back(row);
    }
    {
        const std::string body("abc\0def", 7);
        rows.push_back(answered("ZeroByteInBody", lengthHead(body.size()), body, L"abc"));
    }

    // The wide view converts from the code page that the locale names.
    const std::string utf8 = "gr\xc3\xbc\xc3\x9f \xe2\x82\xac";
    rows.push_back(answered("AsciiWithoutCharset", lengthHead(5), "plain", L"plain", locale("C")));
    rows.push_back(answered("Utf8Locale", lengthHead(utf8.size()), utf8, L"gr\u00fc\u00df \u20ac",
                            locale("C.UTF-8")));
    rows.push_back(answered("NoLocaleMeansUtf8", lengthHead(utf8.size()), utf8,
                            L"gr\u00fc\u00df \u20ac", locale(std::nullopt)));
    // Shift-JIS: three double-byte kanji, a space and a single-byte katakana.
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea \xb1";
    const std::wstring sjisText = L"\u65e5\u672c\u8a9e \uff71";
    rows.push_back(
        answered("ShiftJisLocale", lengthHead(sjis.size()), sjis, sjisText, locale("ja_JP.SJIS")));
    rows.push_back(
        answered("LcAllOverridesLang", lengthHead(sjis.size()), sjis, sjisText,
                 {{"LC_ALL", "ja_JP.SJIS"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}}));

    // Large bodies with characters of every length, invalid bytes right before a line feed, and
    // code pages that carry their state across lines: the wide view is the conversion of the
    // whole body in one call.
    {
        const std::vector<std::pair<std::string, std::vector<std::string>>> large = {
            {"C.UTF-8",
             {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
              "\xf0\x9f\x98\x80\xf0\x9f\x98\x80 5", "cut \xe2\x82",
              "\xc3\xa9\xc3\xa9\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}},
            {"ja_JP.SJIS",
             {"\x93\xfa\x96\x7b\x8c\xea\x93\xfa", "yen \\ tilde ~ \x93\xfa", "\xb1\xb2 kana",
              "lead \x93"}},
            {"ja_JP.ISO-2022-JP", {"\x1b$BF|K\\", "F|K\\F|", "\x1b(Bascii", "\x1b$BF|"}},
            {"C.UTF-16LE", {"\x0aN\x0aN", "AB\x0a"}},
        };
        for (const auto &[lang, lines] : large) {
            const std::string body = manyLines(lines, 300 * 1024);
            const std::string name = "LargeBodyIn" + lang.substr(lang.find('.') + 1);
            std::string cleanName;
            for (char c : name) {
                if (std::isalnum(static_cast<unsigned char>(c))) {
                    cleanName += c;
                }
            }
            rows.push_back(answered(cleanName, lengthHead(body.size()), body,
                                    convertedInOneCall(body, lang), locale(lang)));
        }
    }

    {
        ExchangeCase row =
            answered("HttpsWithTrustedCa", lengthHead(12), "secure hello", L"secure hello");
        row.transport = Transport::TrustedTls;
        rows.push_back(row);
    }
    {
        ExchangeCase row;
        row.name = "HttpsWithUntrustedCa";
        row.routes = {{"/", Reply::withLength(200, "never seen")}};
        row.transport = Transport::UntrustedTls;
        row.kind = 1;
        row.message = L"WinHttpSendRequest: REQUEST_ERROR - error 12175, result API_SEND_REQUEST";
        row.requests = 0;
        rows.push_back(row);
    }
    {
        // The redirect notification starts nothing: a call started there would collide with the
        // pending receive. Only the final response is gathered, printed and kept.
        const std::string head = lengthHead(10);
        Reply target;
        target.send(head + "moved here");
        ExchangeCase row = answered("RedirectFollowed", head, target, "moved here", L"moved here");
        row.routes = {{"/old", Reply::redirect(302, "/new")}, {"/new", target}};
        row.path = "/old";
        row.requests = 2;
        rows.push_back(row);
    }
    return rows;
}

class ExchangeTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(ExchangeTest, ClientMakesWhatTheServerSent) {
    const ExchangeCase &row = GetParam();
    ScopedEnvironment environment(row.environment);
    environment.withoutProxies();

    std::unique_ptr<TestCertificateAuthority> authority;
    std::unique_ptr<ScriptedServer> server;
    if (row.transport == Transport::Plain) {
        server = std::make_unique<ScriptedServer>();
    } else {
        authority = std::make_unique<TestCertificateAuthority>();
        server = std::make_unique<ScriptedServer>(authority->issue({"127.0.0.1"}));
        environment.apply({"SSL_CERT_FILE", row.transport == Transport::TrustedTls
                                                ? std::optional(authority->certificateFile())
                                                : std::nullopt});
    }
    for (const Route &route : row.routes) {
        server->route(route.target, route.reply);
    }

    StdoutCapture capture;
    const ExchangeOutcome outcome = runExchange(server->url(row.path));
    const std::string console = capture.finish();

    ASSERT_TRUE(outcome.completed) << "no completion within the bound";
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.kind, row.kind);
    EXPECT_EQ(outcome.message, row.message);
    EXPECT_EQ(console, row.console);
    EXPECT_EQ(outcome.body, row.body);
    EXPECT_EQ(outcome.totalSize, row.body.size());
    EXPECT_EQ(outcome.headers, row.headers);
    EXPECT_EQ(outcome.response, row.response);

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), row.requests);
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto &request = requests[i];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.version, "HTTP/1.1");
        EXPECT_EQ(request.target, row.routes[i].target);
        const std::string *agent = request.header("User-Agent");
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(*agent, "Tavrel/1.0");
        const std::string *host = request.header("Host");
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(*host, "127.0.0.1:" + std::to_string(server->port()));
        EXPECT_EQ(request.header("Accept"), nullptr);
        EXPECT_EQ(request.header("Accept-Encoding"), nullptr);
        EXPECT_EQ(request.body, "");
    }
}

INSTANTIATE_TEST_SUITE_P(ScriptedReplies, ExchangeTest, ::testing::ValuesIn(exchangeCases()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace tavrel::test
