// Starting the exchange: what SendRequest passes to the platform, and each start step failing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "client_test_support.h"

namespace tavrel::test {
namespace {

using fake::Call;
using fake::Delivery;
using fake::Script;

// Runs SendRequest against a scripted platform and checks the journal of calls it leaves behind.
// One table makes a single start step fail per row and checks the message, the completion and the
// order in which handles are closed. A second table sends various URLs through a whole exchange
// and checks how their parts reach the connect and open-request calls. The remaining tests follow
// the context value and the request handle through the later calls. The empty callback here only
// serves as an address that the fake can report as already registered.
void CALLBACK EarlierCallback(HINTERNET, DWORD_PTR, DWORD, LPVOID, DWORD) {}

struct StartFailure {
    std::string name;
    Script script;
    std::wstring url;
    // The full text expected in the completion, made of the failing call's name and its error
    // code.
    std::wstring message;
    // These two flags tell which handles existed when the step failed and so must appear in the
    // list of closed ones.
    bool connectClosed;
    bool requestClosed;
};

// Starts from a default script and applies one change, so a row differs from a working start in
// that change alone. The parameter is a plain function pointer, so the lambdas passed in cannot
// capture anything.
Script Failing(void (*edit)(Script &)) {
    Script script;
    edit(script);
    return script;
}

// Rows mostly follow the order of the start steps: crack the URL, connect, open the request,
// register the callback, send. The later the failure, the more there is to close: ConnectFails
// expects neither handle, OpenRequestFails the connection, SendRefused both. NoSession surfaces at
// the connect step with error 6, because a failed Initialize leaves no session to connect with.
std::vector<StartFailure> StartFailures() {
    const std::wstring url = L"http://www.example.com";
    return {
        {"CrackFails", Failing([](Script &s) { s.crackError = 12005; }), url,
         L"WinHttpCrackURL failed with error 12005", false, false},
        {"UnknownScheme", Script(), L"ftp://files.example/",
         L"WinHttpCrackURL failed with error 12006", false, false},
        {"NoSession", Failing([](Script &s) { s.openError = 12004; }), url,
         L"WinHttpConnect failed with error 6", false, false},
        {"ConnectFails", Failing([](Script &s) { s.connectError = 12007; }), url,
         L"WinHttpConnect failed with error 12007", false, false},
        {"OpenRequestFails", Failing([](Script &s) { s.openRequestError = 12018; }), url,
         L"WinHttpOpenRequest failed with error 12018", true, false},
        {"EarlierCallbackRegistered",
         Failing([](Script &s) { s.previousCallback = EarlierCallback; }), url,
         L"WinHttpSetStatusCallback failed with error 0", true, true},
        {"CallbackRegistrationRefused", Failing([](Script &s) {
             // This value is how the platform reports that registration itself failed, so error
             // 12018 ends up in the message. In the row before, registration succeeds but returns
             // an earlier callback; the client treats that as a failure too, and the error is 0.
             s.previousCallback = WINHTTP_INVALID_STATUS_CALLBACK;
             s.callbackError = 12018;
         }),
         url, L"WinHttpSetStatusCallback failed with error 12018", true, true},
        {"SendRefused", Script().With({fake::Refuse(Call::SendRequest, 12019)}), url,
         L"WinHttpSendRequest failed with error 12019", true, true},
        // szHost holds 255 characters and the terminator: a longer host does not fit.
        {"HostOf256Characters", Script(), L"http://" + std::wstring(256, L'h') + L"/",
         L"WinHttpCrackURL failed with error 122", false, false},
    };
}

// GoogleTest finds this overload by argument type and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const StartFailure &row, std::ostream *os) {
    *os << row.name;
}

class StartFailureTest : public ::testing::TestWithParam<StartFailure> {};

// SendRequest records the step's failure, closes what it opened and fires the completion on
// the caller's thread, all before it returns false.
TEST_P(StartFailureTest, ClosesAndCompletesBeforeReturning) {
    const StartFailure &row = GetParam();
    fake::ScopedFake fake(row.script);
    CompletionRecorder::Reset();
    {
        Tavrel client;
        // The result is not checked, because in the NoSession row it is false; the completion is
        // stored even then.
        client.Initialize(CompletionRecorder::OnComplete);
        EXPECT_FALSE(client.SendRequest(row.url.c_str()));
        // Read while the client is alive, so the completion it shows came from SendRequest and not
        // from the destructor.
        Completion seen = CompletionRecorder::Get();
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.thread, std::this_thread::get_id());
        EXPECT_EQ(seen.kind, 1);
        EXPECT_EQ(seen.message, row.message);
        EXPECT_EQ(client.hConnect, nullptr);
        EXPECT_EQ(client.hRequest, nullptr);
        EXPECT_STREQ(client.szApiName, L"Closed");
    }
    // Still one after destruction: a client that has already completed does not complete again.
    EXPECT_EQ(CompletionRecorder::Get().calls, 1);
    fake::Journal journal = fake::Snapshot();
    // Rebuilds the expected closing order, children before parents: request, connection, session.
    // SendRefused gives all three, OpenRequestFails the connection and the session, CrackFails the
    // session alone.
    std::vector<HINTERNET> closed;
    if (row.requestClosed) {
        closed.push_back(journal.request);
    }
    if (row.connectClosed) {
        closed.push_back(journal.connect);
    }
    // In the NoSession row there is no session handle, so the expected list stays empty.
    if (journal.session != nullptr) {
        closed.push_back(journal.session);
    }
    EXPECT_EQ(journal.closed, closed);
    EXPECT_TRUE(journal.violations.empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, StartFailureTest, ::testing::ValuesIn(StartFailures()),
                         [](const ::testing::TestParamInfo<StartFailure> &info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and made of letters, digits or underscores.
                             return info.param.name;
                         });

struct UrlCase {
    std::string name;
    std::wstring url;
    std::wstring host;
    DWORD port;
    DWORD flags;
    std::wstring object;  // the URL from its path on
};

void PrintTo(const UrlCase &row, std::ostream *os) {
    *os << row.name;
}

class UrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTest, OpensTheRequestTheUrlNames) {
    const UrlCase &row = GetParam();
    ExchangeResult result = RunExchange(Script().With(fake::Exchange({"x"})), row.url.c_str());
    const fake::Journal &journal = result.journal;
    // Stops here if the start failed, since the later calls looked up below would then not be in
    // the journal.
    ASSERT_TRUE(result.sent);

    const fake::CallRecord &crack = journal.calls[IndexOf(journal, Call::CrackUrl)];
    EXPECT_EQ(crack.text, row.url);
    EXPECT_TRUE(crack.defaultsPassed);
    const fake::CallRecord &connect = journal.calls[IndexOf(journal, Call::Connect)];
    EXPECT_EQ(connect.handle, journal.session);
    EXPECT_EQ(connect.text, row.host);
    EXPECT_EQ(connect.value, row.port);
    const fake::CallRecord &open = journal.calls[IndexOf(journal, Call::OpenRequest)];
    EXPECT_EQ(open.handle, journal.connect);
    EXPECT_EQ(open.verb, L"GET");
    // The object is the URL's tail unchanged, query and fragment included, as in "/a/b?q=1#top"; a
    // URL without a path gives an empty string, not "/".
    EXPECT_EQ(open.text, row.object);
    EXPECT_EQ(open.flags, row.flags);
    EXPECT_TRUE(open.defaultsPassed);
    const fake::CallRecord &registration = journal.calls[IndexOf(journal, Call::SetStatusCallback)];
    EXPECT_EQ(registration.callback, &StatusCallback);
    EXPECT_EQ(registration.flags, 0x7E4000u);
    const fake::CallRecord &send = journal.calls[IndexOf(journal, Call::SendRequest)];
    // The client is out of reach here, so the check is limited to a nonzero context;
    // SendContextIsTheClientsAddress compares the exact value.
    EXPECT_NE(send.context, 0u);
    EXPECT_TRUE(send.defaultsPassed);
    EXPECT_EQ(result.console, "x");
}

// The rows cover the default ports 80 and 443, an explicit port, and an upper-case scheme that
// must still set the secure flag. The host of 255 characters is the longest that fits, the
// counterpart of the failing row with 256.
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlTest,
    ::testing::Values(UrlCase{"HttpNoPath", L"http://www.example.com", L"www.example.com", 80, 0,
                              L""},
                      UrlCase{"HttpsWithQuery", L"https://secure.example/a/b?q=1#top",
                              L"secure.example", 443, WINHTTP_FLAG_SECURE, L"/a/b?q=1#top"},
                      UrlCase{"HttpWithPort", L"http://127.0.0.1:8080/index.html", L"127.0.0.1",
                              8080, 0, L"/index.html"},
                      UrlCase{"HttpsUpperCaseScheme", L"HTTPS://h.example:8443", L"h.example", 8443,
                              WINHTTP_FLAG_SECURE, L""},
                      UrlCase{"HostOf255Characters", L"http://" + std::wstring(255, L'h') + L"/p",
                              std::wstring(255, L'h'), 80, 0, L"/p"}),
    [](const ::testing::TestParamInfo<UrlCase> &info) { return info.param.name; });

// Every notification must find this client: the send's context is its address.
TEST(SendRequestTest, SendContextIsTheClientsAddress) {
    // Notifications arrive either nested inside the platform call or on another thread, and the
    // context must lead back to the client both ways.
    for (Delivery delivery : {Delivery::Nested, Delivery::EngineThread}) {
        SCOPED_TRACE(fake::DeliveryName(delivery));
        fake::ScopedFake fake(Script()
                                  .With({fake::Send(), fake::Pending(Call::ReceiveResponse)})
                                  .DeliveredBy(delivery));
        Tavrel client;
        client.Initialize(nullptr);
        ASSERT_TRUE(client.SendRequest(L"http://www.example.com"));
        // With delivery on the engine's thread, SendRequest can return before the notification has
        // been handled, so a snapshot taken without this wait could miss the receive call.
        ASSERT_TRUE(fake::WaitUntilIdle());
        fake::Journal journal = fake::Snapshot();
        const int send = IndexOf(journal, Call::SendRequest);
        ASSERT_GE(send, 0);
        EXPECT_EQ(journal.calls[send].context, reinterpret_cast<DWORD_PTR>(&client));
        // The receive directly follows the send, so the send's notification did reach this client.
        // The script leaves that receive pending, which ends the exchange there.
        EXPECT_EQ(IndexOf(journal, Call::ReceiveResponse), send + 1);
    }
}

// Every asynchronous call names the request, and the read asks for exactly the count that
// the platform reported available.
TEST(SendRequestTest, EveryCallTargetsTheRequestAndReadsWhatIsAvailable) {
    // Two chunks of different length, 3 and 5 bytes, so that a fixed read size or a swapped order
    // would show in the counts.
    ExchangeResult result = RunExchange(Script().With(fake::Exchange({"abc", "defgh"})));
    const fake::Journal &journal = result.journal;
    std::vector<DWORD> readCounts;
    for (const fake::CallRecord &record : journal.calls) {
        switch (record.call) {
            case Call::SendRequest:
            case Call::ReceiveResponse:
            case Call::QueryDataAvailable:
            case Call::QueryHeaders:
                EXPECT_EQ(record.handle, journal.request);
                EXPECT_TRUE(record.defaultsPassed);
                break;
            case Call::ReadData:
                EXPECT_EQ(record.handle, journal.request);
                EXPECT_TRUE(record.defaultsPassed);
                readCounts.push_back(record.value);
                break;
            // The other calls, such as opening the session or connecting, do not work on the
            // request handle and are passed over.
            default:
                break;
        }
    }
    EXPECT_EQ(readCounts, (std::vector<DWORD>{3, 5}));
    // The total adds up the reads: 3 + 5 = 8.
    EXPECT_EQ(result.dwTotalSize, 8u);
}

}  // namespace
}  // namespace tavrel::test
