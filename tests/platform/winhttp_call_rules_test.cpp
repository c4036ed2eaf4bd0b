// The synchronous side of the calls: handles that are null, closed or of the wrong kind, calls
// out of order, options, and the header query's size probe.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "process/scoped_environment.h"
#include "server/scripted_server.h"
#include "standin/notification_log.h"
#include "standin/table_test.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

// Reduces each API call to one BOOL, whatever the function itself returns. The name serves twice:
// as the suffix of the generated test's name and as the key by which the wrong-kind test looks a
// row up, so it must be unique and made of letters, digits or underscores.
struct HandleCall {
    const char *name;
    std::function<BOOL(HINTERNET)> call;  // TRUE when the call succeeded
};

std::vector<HandleCall> handleCalls() {
    // Static because the lambdas capture nothing and run long after this function has returned.
    static DWORD value = 1000;
    return {
        {"SetOption",
         [](HINTERNET h) {
             return WinHttpSetOption(h, WINHTTP_OPTION_CONNECT_TIMEOUT, &value, 4);
         }},
        {"Connect", [](HINTERNET h) { return WinHttpConnect(h, L"127.0.0.1", 80, 0) != nullptr; }},
        {"OpenRequest",
         [](HINTERNET h) {
             return WinHttpOpenRequest(h, L"GET", L"/", nullptr, nullptr, nullptr, 0) != nullptr;
         }},
        {"SetStatusCallback",
         [](HINTERNET h) {
             // Null cannot stand for failure here: it is the normal answer when no callback was
             // set before. Only the invalid-callback value marks a failed call.
             return WinHttpSetStatusCallback(h, &NotificationLog::callback, 0x7E4000, 0) !=
                    WINHTTP_INVALID_STATUS_CALLBACK;
         }},
        {"SendRequest",
         [](HINTERNET h) { return WinHttpSendRequest(h, nullptr, 0, nullptr, 0, 0, 0); }},
        {"ReceiveResponse", [](HINTERNET h) { return WinHttpReceiveResponse(h, nullptr); }},
        {"QueryHeaders",
         [](HINTERNET h) {
             // With no buffer and a size of 0 this returns FALSE even for a good request that has
             // its headers, so for this row the error code, not the result, shows that the handle
             // was refused.
             DWORD size = 0;
             return WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr, &size,
                                        nullptr);
         }},
        {"QueryDataAvailable", [](HINTERNET h) { return WinHttpQueryDataAvailable(h, nullptr); }},
        {"ReadData",
         [](HINTERNET h) {
             // Static so that the buffer outlives the lambda: an accepted read on an asynchronous
             // session may fill it after the call has returned.
             static char buffer[8];
             return WinHttpReadData(h, buffer, sizeof buffer, nullptr);
         }},
        {"CloseHandle", [](HINTERNET h) { return WinHttpCloseHandle(h); }},
    };
}

class OnBadHandle : public ::testing::TestWithParam<HandleCall> {};

// Runs once for each row. The last error is cleared before each call, so a code left by an earlier
// one cannot satisfy the check.
TEST_P(OnBadHandle, NullAndClosedHandlesFailWithInvalidHandle) {
    SetLastError(0);
    EXPECT_FALSE(GetParam().call(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // A closed request, and a closed session: neither number is ever valid again.
    OpenRequest open(L"127.0.0.1", 1, L"/");
    HINTERNET closedRequest = open.request;
    ASSERT_TRUE(WinHttpCloseHandle(closedRequest));
    // The number lives on only in `closedRequest`; `open` must not go on holding a handle that was
    // closed behind its back.
    open.request = nullptr;
    HINTERNET closedSession =
        WinHttpOpen(L"a", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, WINHTTP_FLAG_ASYNC);
    ASSERT_TRUE(WinHttpCloseHandle(closedSession));
    // Both closed handles go to each call, whatever kind it takes. A closed session given to
    // ReadData must therefore report an invalid handle, not a wrong type: whether the handle
    // exists is decided before its kind.
    for (HINTERNET closed : {closedRequest, closedSession}) {
        SetLastError(0);
        EXPECT_FALSE(GetParam().call(closed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

// The kernel's handles are numbered apart from the HINTERNETs: a live event names nothing here,
// and closing it here leaves it open.
TEST_P(OnBadHandle, AKernelHandleFailsWithInvalidHandle) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    SetLastError(0);
    EXPECT_FALSE(GetParam().call(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Succeeds only if the event is still open, which matters most in the CloseHandle row, where
    // the call under test was itself a close.
    EXPECT_TRUE(CloseHandle(event));
}

INSTANTIATE_TEST_SUITE_P(Calls, OnBadHandle, ::testing::ValuesIn(handleCalls()),
                         [](const auto &info) { return std::string(info.param.name); });

// All handles here are live, so the kind is the only thing wrong with them. CloseHandle has no
// entry because it takes sessions, connections and requests alike.
TEST(HandleKinds, AHandleOfTheWrongKindFailsWithIncorrectHandleType) {
    OpenRequest open(L"127.0.0.1", 1, L"/");
    const auto calls = handleCalls();
    // Gives the row's index, or the table's size when no row has that name. The `at` below then
    // throws, so a misspelt name fails the test instead of reading past the end.
    auto find = [&](const std::string &name) {
        for (size_t i = 0; i < calls.size(); ++i) {
            if (name == calls[i].name) {
                return i;
            }
        }
        return calls.size();
    };
    // SetOption takes a session or a request, which leaves the connection as its one wrong kind.
    // Connect needs a session and OpenRequest a connection, so each is tried with both other
    // kinds; the remaining calls need a request.
    const std::vector<std::pair<std::string, HINTERNET>> wrong = {
        {"SetOption", open.connection},    {"Connect", open.request},
        {"Connect", open.connection},      {"OpenRequest", open.session},
        {"OpenRequest", open.request},     {"SetStatusCallback", open.session},
        {"SendRequest", open.connection},  {"ReceiveResponse", open.session},
        {"QueryHeaders", open.connection}, {"QueryDataAvailable", open.session},
        {"ReadData", open.connection},
    };
    for (const auto &[name, handle] : wrong) {
        SetLastError(0);
        EXPECT_FALSE(calls.at(find(name)).call(handle)) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE)) << name;
    }
}

// The host becomes the authority of the request's URL: nothing in it may end or split that.
TEST(Connect, RefusesAHostThatWouldSendTheRequestElsewhere) {
    HINTERNET session = WinHttpOpen(L"t", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    ASSERT_NE(session, nullptr);
    // A slash, question mark or hash would end the authority early, an @ would turn what precedes
    // it into user information, and the line break would start a header line of its own.
    for (const wchar_t *host : {L"a/b", L"a?b", L"a#b", L"user@a", L"a b", L"a\\b", L"a\r\nX: y"}) {
        SetLastError(0);
        HINTERNET connection = WinHttpConnect(session, host, 80, 0);
        // The message tells hosts apart by length only: 6 is the one with @, 7 the one with the
        // line break, 3 any of the others.
        EXPECT_EQ(connection, nullptr) << std::wstring(host).size();
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        if (connection != nullptr) {
            WinHttpCloseHandle(connection);
        }
    }
    // An IPv6 address is accepted with or without brackets, so a colon alone is no reason to
    // refuse a host. No request is opened, so none of these hosts is asked for anything.
    for (const wchar_t *host :
         {L"example.com", L"127.0.0.1", L"[::1]", L"::1", L"xn--bcher-kva.ch"}) {
        HINTERNET connection = WinHttpConnect(session, host, 80, 0);
        EXPECT_NE(connection, nullptr);
        WinHttpCloseHandle(connection);
    }
    WinHttpCloseHandle(session);
}

TEST(Options, TimeoutsNeedFourBytesAndKnownOptions) {
    HINTERNET session =
        WinHttpOpen(L"a", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, WINHTTP_FLAG_ASYNC);
    ASSERT_NE(session, nullptr);
    DWORD ms = 1234;
    EXPECT_EQ(WinHttpSetOption(session, WINHTTP_OPTION_CONNECT_TIMEOUT, &ms, 4), TRUE);
    EXPECT_EQ(WinHttpSetOption(session, WINHTTP_OPTION_RECEIVE_TIMEOUT, &ms, 4), TRUE);
    struct Case {
        DWORD option;
        DWORD length;
        DWORD error;
    };
    // The length must be exactly 4: shorter, longer and zero all fail. The unknown option comes
    // with a correct length, so its error can only be about the option.
    for (const Case &c : {Case{WINHTTP_OPTION_CONNECT_TIMEOUT, 2, ERROR_INVALID_PARAMETER},
                          Case{WINHTTP_OPTION_CONNECT_TIMEOUT, 8, ERROR_INVALID_PARAMETER},
                          Case{WINHTTP_OPTION_RECEIVE_TIMEOUT, 0, ERROR_INVALID_PARAMETER},
                          Case{9999, 4, ERROR_WINHTTP_INVALID_OPTION}}) {
        SetLastError(0);
        EXPECT_FALSE(WinHttpSetOption(session, c.option, &ms, c.length));
        EXPECT_EQ(GetLastError(), c.error) << c.option << "/" << c.length;
    }
    EXPECT_TRUE(WinHttpCloseHandle(session));
}

// Each call returns what the one before it installed: null at first, then the log's callback, then
// `second`. Setting null removes the callback and still returns the old one.
TEST(StatusCallback, ReturnsThePreviousCallback) {
    OpenRequest open(L"127.0.0.1", 1, L"/");
    auto other = [](HINTERNET, DWORD_PTR, DWORD, LPVOID, DWORD) {};
    WINHTTP_STATUS_CALLBACK second = other;
    EXPECT_EQ(WinHttpSetStatusCallback(open.request, &NotificationLog::callback, 1, 0), nullptr);
    EXPECT_EQ(WinHttpSetStatusCallback(open.request, second, 1, 0), &NotificationLog::callback);
    EXPECT_EQ(WinHttpSetStatusCallback(open.request, nullptr, 0, 0), second);
    // The invalid-callback value is refused as an argument and is also the failure result, so the
    // last error is checked as well.
    EXPECT_EQ(WinHttpSetStatusCallback(open.request, WINHTTP_INVALID_STATUS_CALLBACK, 0, 0),
              WINHTTP_INVALID_STATUS_CALLBACK);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

class CallOrder : public ::testing::Test {
  protected:
    void SetUp() override {
        environment_.withoutProxies();
        server_.route("/", Reply::withLength(200, "body"));
    }
    // The call under test runs while the argument is evaluated, so its last error must be read
    // here before any other API call. The checks are not fatal: one wrong step does not hide the
    // later ones.
    void expectOutOfOrder(BOOL result, const char *what) {
        EXPECT_FALSE(result) << what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_STATE)) << what;
    }
    ScopedEnvironment environment_;
    ScriptedServer server_;
};

// Walks one request from send to the end of its body and tries the calls that are too early or
// repeated at each stage. A refused call must leave no trace: the proper call still succeeds
// afterwards, and the log holds no notification for the refused one.
TEST_F(CallOrder, EachCallWaitsForTheNotificationBeforeIt) {
    OpenRequest open(L"127.0.0.1", server_.port(), L"/");
    HINTERNET r = open.request;
    char buffer[16];
    DWORD size = 0;
    expectOutOfOrder(WinHttpReceiveResponse(r, nullptr), "receive before send");
    expectOutOfOrder(WinHttpQueryDataAvailable(r, nullptr), "query before send");
    expectOutOfOrder(WinHttpReadData(r, buffer, sizeof buffer, nullptr), "read before send");
    expectOutOfOrder(
        WinHttpQueryHeaders(r, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr, &size, nullptr),
        "headers before send");

    NotificationLog log;
    ASSERT_TRUE(open.send(log));
    expectOutOfOrder(WinHttpSendRequest(r, nullptr, 0, nullptr, 0, 0, log.context()),
                     "second send");
    ASSERT_EQ(log.nextStatus(), static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE));
    // The send is complete, but no response was asked for yet, so both the body and the headers
    // are still out of reach.
    expectOutOfOrder(WinHttpQueryDataAvailable(r, nullptr), "query before headers");
    expectOutOfOrder(
        WinHttpQueryHeaders(r, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr, &size, nullptr),
        "headers before HEADERS_AVAILABLE");
    ASSERT_TRUE(WinHttpReceiveResponse(r, nullptr));
    ASSERT_EQ(log.nextStatus(), static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE));
    expectOutOfOrder(WinHttpReceiveResponse(r, nullptr), "second receive");
    ASSERT_TRUE(WinHttpQueryDataAvailable(r, nullptr));
    RecordedNotification n;
    ASSERT_TRUE(log.next(n));
    ASSERT_EQ(n.status, static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE));
    EXPECT_EQ(n.count, 4u);
    // The four bytes are read in two parts: 2 asked for and 2 given, then 14 asked for and the
    // remaining 2 given. A read completes with what there is and does not wait to fill the buffer.
    ASSERT_TRUE(WinHttpReadData(r, buffer, 2, nullptr));  // fewer than available
    ASSERT_TRUE(log.next(n));
    EXPECT_EQ(n.bytesRead, 2u);
    ASSERT_TRUE(WinHttpReadData(r, buffer + 2, sizeof buffer - 2, nullptr));
    ASSERT_TRUE(log.next(n));
    EXPECT_EQ(n.bytesRead, 2u);
    EXPECT_EQ(std::string(buffer, 4), "body");
    // Reading past the end is accepted and completes normally with zero bytes; that, not an error,
    // is how a reader learns the body is over.
    ASSERT_TRUE(WinHttpReadData(r, buffer, sizeof buffer, nullptr));
    ASSERT_TRUE(log.next(n));
    EXPECT_EQ(n.status, static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_READ_COMPLETE));
    EXPECT_EQ(n.bytesRead, 0u);  // end of body
}

TEST_F(CallOrder, TheHeaderQueryReportsTheSizeItNeeds) {
    // Replaces the reply from SetUp with raw bytes, so that the header text is known to the
    // character.
    server_.route("/", Reply().send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    const std::wstring expected = L"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    // Sizes are in bytes, not characters: the text has 38 characters, so with a four-byte wchar_t
    // this is (38 + 1) * 4 = 156.
    const DWORD needed = static_cast<DWORD>((expected.size() + 1) * sizeof(wchar_t));
    OpenRequest open(L"127.0.0.1", server_.port(), L"/");
    NotificationLog log;
    ASSERT_TRUE(open.send(log));
    ASSERT_EQ(log.nextStatus(), static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE));
    ASSERT_TRUE(WinHttpReceiveResponse(open.request, nullptr));
    ASSERT_EQ(log.nextStatus(), static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE));

    DWORD size = 0;
    EXPECT_FALSE(WinHttpQueryHeaders(open.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr,
                                     &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, needed);

    std::vector<wchar_t> text(expected.size() + 8, L'#');
    size = needed - sizeof(wchar_t);  // no room for the terminator
    EXPECT_FALSE(WinHttpQueryHeaders(open.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr,
                                     text.data(), &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, needed);
    // A buffer that is too small gets nothing at all, not a cut-off text.
    EXPECT_EQ(text[0], L'#');

    size = needed;
    ASSERT_TRUE(WinHttpQueryHeaders(open.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr,
                                    text.data(), &size, nullptr));
    // On success the size leaves out the terminator, while the size reported on failure includes
    // it. Index 38 holds the terminator, so index 39 is the first that must stay untouched.
    EXPECT_EQ(size, needed - sizeof(wchar_t));
    EXPECT_EQ(std::wstring(text.data()), expected);
    EXPECT_EQ(text[expected.size() + 1], L'#');

    // The successful query lowered `size`, so it is set again; with room enough, the failure can
    // only concern the header asked for.
    size = needed;
    EXPECT_FALSE(WinHttpQueryHeaders(open.request, 1, nullptr, text.data(), &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_HEADER_NOT_FOUND));
}

// A failure while no call is pending is kept for the next call, which is accepted and answered
// with it.
TEST_F(CallOrder, AFailureBetweenCallsAnswersTheNextCall) {
    server_.route("/", Reply().hang());
    OpenRequest open(L"127.0.0.1", server_.port(), L"/");
    DWORD timeout = 200;
    ASSERT_TRUE(WinHttpSetOption(open.request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &timeout, 4));
    NotificationLog log;
    ASSERT_TRUE(open.send(log));
    ASSERT_EQ(log.nextStatus(), DWORD{WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE});
    RecordedNotification n;
    // Waits three times the 200 ms limit, so the time-out has passed by the end. No notification
    // may come, since there is no call for it to answer.
    EXPECT_FALSE(log.next(n, 600ms));  // the time-out passes with nothing pending
    ASSERT_TRUE(WinHttpReceiveResponse(open.request, nullptr));
    ASSERT_TRUE(log.next(n));
    EXPECT_EQ(n.status, DWORD{WINHTTP_CALLBACK_STATUS_REQUEST_ERROR});
    // The error is reported under the call that received it, although the time-out happened before
    // that call was made.
    EXPECT_EQ(n.api, DWORD_PTR{API_RECEIVE_RESPONSE});
    EXPECT_EQ(n.error, DWORD{ERROR_WINHTTP_TIMEOUT});
    // The kept failure is delivered once. After that the request is finished, and further calls
    // are refused at once instead of being answered through the callback.
    expectOutOfOrder(WinHttpQueryDataAvailable(open.request, nullptr), "query after failure");
}

}  // namespace
}  // namespace tavrel::test
