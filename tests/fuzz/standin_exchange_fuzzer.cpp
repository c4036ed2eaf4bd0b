// The stand-in's exchange against the loopback test server, the input being the server's
// reply.
//
// Input: byte 0 says where the reply pauses (up to three pauses of at most 9 ms, at points the
// next bytes choose); the rest is the reply, sent as it is, after which the server closes the
// connection. Every request goes through http_proxy to the target's server, so a redirect stays
// on loopback: it reaches the server's fallback reply (or loops, when it names the same path).
//
// Invariants: the notifications come in the order the platform promises (send complete;
// redirects; headers; data available and read complete in turn; the end by a count of 0, a
// read of 0 or one REQUEST_ERROR naming the call outstanding), every read within the count
// offered; DATA_AVAILABLE never offers more than the server sent, nor (where the reference
// reading has one) more than the body; the body is the one a reference HTTP/1.1 reading of the
// reply gives (tests/support/http/reference_response.h), or the exchange fails with the error
// number documented for what that reading found (12152 for an answer that is not HTTP or whose
// framing is broken, 12030 for one cut short).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/invariant.h"
#include "http/reference_response.h"
#include "server/scripted_server.h"
#include "standin/exchange_driver.h"
#include "tavrel/platform.h"

namespace {

using tavrel::fuzz::printable;
using tavrel::fuzz::require;
using tavrel::test::ReferenceResponse;

const char kFallbackBody[] = "fallback";

// One server for every input of the process, as the proxy of every request. No connection of
// one input's exchange is reused for the next: the stand-in gives every request, and every
// redirect it follows, a connection of its own, so each input is judged on its reply alone. (A
// server per input used up the loopback's ports within minutes on 4 jobs: the port of each
// listener stays taken by its connections in TIME_WAIT for a minute.)
tavrel::test::ScriptedServer &server() {
    static const std::unique_ptr<tavrel::test::ScriptedServer> server = [] {
        auto started = std::make_unique<tavrel::test::ScriptedServer>();
        started->setFallback(
            tavrel::test::Reply::withLength(200, kFallbackBody, {{"Connection", "close"}}));
        const std::string proxy = started->proxyUrl();
        for (const char *name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::setenv(name, proxy.c_str(), 1);
        }
        return started;
    }();
    return *server;
}

// The error numbers the stand-in documents for a receive or a read, and for a redirect's
// next request.
bool documented(DWORD error) {
    for (DWORD e :
         {12002u, 12004u, 12005u, 12006u, 12007u, 12029u, 12030u, 12152u, 12156u, 12175u, 12182u}) {
        if (error == e) {
            return true;
        }
    }
    return false;
}

std::string describe(const std::vector<tavrel::test::RecordedNotification> &log) {
    std::string s;
    for (const auto &n : log) {
        s += "\n    status 0x" + [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(n.status));
            return std::string(hex);
        }();
        if (n.status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE) {
            s += " count " + std::to_string(n.count);
        } else if (n.status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE) {
            s += " read " + std::to_string(n.bytesRead);
        } else if (n.status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
            s += " api " + std::to_string(n.api) + " error " + std::to_string(n.error);
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tavrel::fuzz::ByteReader in(data, size);
    const unsigned plan = in.byte();
    unsigned cuts[3];
    for (unsigned &c : cuts) {
        c = in.byte();
    }
    const std::string reply = in.rest();

    tavrel::test::Reply script;
    size_t sent = 0;
    for (unsigned i = 0; i < 3; ++i) {
        if ((plan >> i & 1) == 0 || reply.empty()) {
            continue;
        }
        const size_t at = sent + cuts[i] % (reply.size() - sent + 1);
        script.send(reply.substr(sent, at - sent));
        script.pause(std::chrono::milliseconds(plan >> 3 & 7) + std::chrono::milliseconds(i + 1));
        sent = at;
    }
    script.send(reply.substr(sent));
    script.close();
    server().route("/reply", script);

    const ReferenceResponse reference = tavrel::test::referenceResponse(reply);
    const std::string seen =
        "reply=" + printable(reply) + " reference=" +
        (reference.outcome == ReferenceResponse::Outcome::Body ? "body " + printable(reference.body)
                                                               : reference.why) +
        (reference.lenient ? " (lenient)" : "") + (reference.redirect ? " (redirect)" : "");

    tavrel::test::ExchangeDriver driver;
    tavrel::test::ExchangeOptions options;
    options.receiveTimeoutMs = 3000;
    require(driver.start(L"fuzz.invalid", 80, L"/reply", options), "the exchange starts", seen);
    require(driver.wait(std::chrono::seconds(20)), "the exchange ends", seen);
    const auto log = driver.notifications();
    driver.closeAll();
    const std::string body = driver.body();
    const std::string seenAll = seen + describe(log) + "\n  body=" + printable(body);
    // Nothing of this input's exchange is left running into the next input, nor holds memory
    // when libFuzzer looks for leaks: every reply ends by itself within its pauses.
    require(server().waitIdle(std::chrono::seconds(5)), "the server's connections end", seenAll);
    server().forgetRequests();

    // The order of the notifications.
    size_t i = 0;
    auto at = [&](size_t k) { return k < log.size() ? log[k].status : 0u; };
    DWORD_PTR outstanding = API_SEND_REQUEST;
    bool ended = false;
    DWORD error = 0;
    uint64_t offered = 0;  // the most that any DATA_AVAILABLE had the body reach
    if (at(i) == WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE) {
        ++i;
        outstanding = API_RECEIVE_RESPONSE;
        while (at(i) == WINHTTP_CALLBACK_STATUS_REDIRECT) {
            ++i;
        }
        if (at(i) == WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE) {
            ++i;
            outstanding = API_QUERY_DATA_AVAILABLE;
            uint64_t read = 0;
            while (i < log.size() && !ended) {
                const auto &n = log[i];
                if (n.status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE &&
                    outstanding == API_QUERY_DATA_AVAILABLE) {
                    offered = std::max<uint64_t>(offered, read + n.count);
                    require(read + n.count <= reply.size(),
                            "DATA_AVAILABLE never offers more than arrived", seenAll);
                    ended = n.count == 0;
                    outstanding = API_READ_DATA;
                    ++i;
                    if (!ended) {
                        require(at(i) == WINHTTP_CALLBACK_STATUS_READ_COMPLETE ||
                                    at(i) == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR,
                                "a read completes or fails after DATA_AVAILABLE", seenAll);
                        if (at(i) == WINHTTP_CALLBACK_STATUS_READ_COMPLETE) {
                            require(log[i].bytesRead <= n.count,
                                    "a read returns at most the count offered", seenAll);
                            read += log[i].bytesRead;
                            ended = log[i].bytesRead == 0;
                            outstanding = API_QUERY_DATA_AVAILABLE;
                            ++i;
                        }
                    }
                } else {
                    break;
                }
            }
        }
    }
    if (!ended) {
        require(at(i) == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR,
                "an exchange that does not end its body ends with REQUEST_ERROR", seenAll);
        require(log[i].api == outstanding, "REQUEST_ERROR names the call outstanding", seenAll);
        error = log[i].error;
        ++i;
    }
    require(i == log.size(), "nothing follows the end of the exchange", seenAll);

    if (reference.redirect) {
        // The server's fallback, a loop of redirects or a next hop refused: not compared.
        require(error == 0 || documented(error), "a redirect fails with a documented error",
                seenAll);
        return 0;
    }
    switch (reference.outcome) {
        case ReferenceResponse::Outcome::Body:
            require(reference.lenient || offered <= reference.body.size(),
                    "DATA_AVAILABLE never offers more than the body has", seenAll);
            if (reference.lenient) {
                require(error == 0 || documented(error), "a failure is a documented error",
                        seenAll);
            } else {
                require(error == 0 && body == reference.body, "the body is the reference reading's",
                        seenAll);
            }
            break;
        case ReferenceResponse::Outcome::Invalid:
            require(error == ERROR_WINHTTP_INVALID_SERVER_RESPONSE ||
                        (reference.lenient && (error == 0 || documented(error))),
                    "an answer that is not HTTP, or whose framing is broken, fails with 12152",
                    seenAll);
            break;
        case ReferenceResponse::Outcome::Truncated:
            require(error == ERROR_WINHTTP_CONNECTION_ERROR ||
                        error == ERROR_WINHTTP_INVALID_SERVER_RESPONSE ||
                        (reference.lenient && (error == 0 || documented(error))),
                    "an answer cut short fails with 12030 (12152 inside the head)", seenAll);
            break;
    }
    return 0;
}
