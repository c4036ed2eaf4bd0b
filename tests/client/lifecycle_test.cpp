// The client object outside the exchange: construction, Initialize, SetTimeout, Close and
// destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_test_support.h"

namespace tavrel::test {
namespace {

using fake::Call;
using fake::Script;

// Takes one client object through construction, Initialize, SetTimeout, Close and destruction and
// checks its public fields, its return values and the platform calls it made. Tests that reach the
// platform first install a ScopedFake built from a Script, then create the client, and later read
// the journal with Snapshot. The fake is declared before the client, so the client is destroyed
// while the fake still stands. Completions are counted in CompletionRecorder, which is shared
// between tests and must be Reset before a test counts. Inner blocks end the client's life early,
// so that what its destructor did can be checked after them.
TEST(LifecycleTest, ConstructionSetsTheInitialValues) {
    Tavrel client;
    EXPECT_EQ(client.errorInfo.GetKind(), 0);
    EXPECT_EQ(client.errorInfo.GetErrorMessage(), L"");
    EXPECT_EQ(client.hSession, nullptr);
    EXPECT_EQ(client.hConnect, nullptr);
    EXPECT_EQ(client.hRequest, nullptr);
    EXPECT_EQ(client.dwChunkSize, 0u);
    EXPECT_EQ(client.dwTotalSize, 0u);
    EXPECT_EQ(client.lpBuffer, nullptr);
    // Looks at the whole array, since a check of the first character alone would miss garbage
    // after the terminator.
    for (WCHAR c : client.szApiName) {
        ASSERT_EQ(c, L'\0');
    }
    EXPECT_EQ(client.pfnCompletion, nullptr);
    EXPECT_TRUE(client.responseText.empty());
    EXPECT_TRUE(client.headersText.empty());
    EXPECT_EQ(client.pResponseBody, nullptr);
    EXPECT_EQ(client.lpPendingChunk, nullptr);
}

TEST(LifecycleTest, AccessorsAreEmptyBeforeAnyExchange) {
    Tavrel client;
    // The outputs start with text in them, so a getter that appended to its argument or left it
    // untouched would fail.
    std::string body = "stale";
    std::wstring headers = L"stale";
    std::wstring response = L"stale";
    client.GetResponseBody(body);
    client.GetHeaders(headers);
    client.GetResponse(response);
    EXPECT_EQ(body, "");
    EXPECT_EQ(headers, L"");
    EXPECT_EQ(response, L"");
}

TEST(LifecycleTest, InitializeOpensAnAsynchronousSession) {
    fake::ScopedFake fake{Script()};
    CompletionRecorder::Reset();
    {
        Tavrel client;
        EXPECT_TRUE(client.Initialize(CompletionRecorder::OnComplete));
        EXPECT_EQ(client.pfnCompletion, &CompletionRecorder::OnComplete);
        // Taken while the client is still alive, so the single call in it is the work of
        // Initialize and not of the destructor.
        fake::Journal journal = fake::Snapshot();
        ASSERT_EQ(journal.calls.size(), 1u);
        const fake::CallRecord &open = journal.calls[0];
        EXPECT_EQ(open.call, Call::Open);
        EXPECT_EQ(open.text, L"Tavrel/1.0");
        EXPECT_EQ(open.value, static_cast<DWORD>(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY));
        EXPECT_EQ(open.flags, static_cast<DWORD>(WINHTTP_FLAG_ASYNC));
        EXPECT_TRUE(open.defaultsPassed);
        EXPECT_EQ(client.hSession, journal.session);
    }
}

// Destroying a client that was initialized and never closed fires its completion once and
// releases the session too.
TEST(LifecycleTest, DestructorCompletesOnceAndClosesTheSession) {
    fake::ScopedFake fake{Script()};
    CompletionRecorder::Reset();
    {
        Tavrel client;
        client.Initialize(CompletionRecorder::OnComplete);
        // Initialize alone completes nothing, which pins the one completion counted after the
        // block on the destructor.
        EXPECT_EQ(CompletionRecorder::Get().calls, 0);
    }
    EXPECT_EQ(CompletionRecorder::Get().calls, 1);
    EXPECT_EQ(CompletionRecorder::Get().kind, 0);
    fake::Journal journal = fake::Snapshot();
    // The session is the whole list: without SendRequest there is no connect or request handle to
    // close.
    EXPECT_EQ(journal.closed, std::vector<HINTERNET>{journal.session});
}

TEST(LifecycleTest, InitializeWithoutSessionStillStoresTheCallback) {
    Script script;
    // The platform refuses to open a session, so hSession stays null while the callback is kept.
    script.openError = 12004;
    fake::ScopedFake fake(script);
    CompletionRecorder::Reset();
    {
        Tavrel client;
        EXPECT_FALSE(client.Initialize(CompletionRecorder::OnComplete));
        EXPECT_EQ(client.pfnCompletion, &CompletionRecorder::OnComplete);
        // The failed open shows only in the return value of Initialize; errorInfo keeps its
        // initial kind.
        EXPECT_EQ(client.errorInfo.GetKind(), 0);
        EXPECT_FALSE(client.SetTimeout(180000));
    }
    // The callback stored in spite of the failure is what the destructor fires here, although
    // there was never a session.
    EXPECT_EQ(CompletionRecorder::Get().calls, 1);
    fake::Journal journal = fake::Snapshot();
    // Open stands alone in the sequence, so the SetTimeout above returned false without calling
    // the platform.
    EXPECT_EQ(journal.CallSequence(), std::vector<Call>{Call::Open});
}

TEST(LifecycleTest, SetTimeoutBeforeInitializeCallsNothing) {
    fake::ScopedFake fake{Script()};
    Tavrel client;
    EXPECT_FALSE(client.SetTimeout(180000));
    EXPECT_TRUE(fake::Snapshot().calls.empty());
}

// Only exactly TRUE counts as success; nothing is recorded either way.
TEST(LifecycleTest, SetTimeoutPassesFourByteMillisecondsAndWantsExactlyTrue) {
    struct Row {
        BOOL platform;
        bool expected;
    };
    // 2 is nonzero, so a plain truth test would take it for success; the expected false requires a
    // comparison with TRUE, which is 1. Each row gets its own fake and client, so the journal
    // holds one SetOption call.
    for (Row row : {Row{TRUE, true}, Row{FALSE, false}, Row{2, false}}) {
        Script script;
        script.setOptionResult = row.platform;
        fake::ScopedFake fake(script);
        Tavrel client;
        // A null completion is accepted: the client is also destroyed at the end of each pass with
        // nothing to call.
        client.Initialize(nullptr);
        EXPECT_EQ(client.SetTimeout(180000), row.expected) << "platform returns " << row.platform;
        fake::Journal journal = fake::Snapshot();
        const fake::CallRecord &option = journal.calls[IndexOf(journal, Call::SetOption)];
        EXPECT_EQ(option.handle, journal.session);
        EXPECT_EQ(option.value, static_cast<DWORD>(WINHTTP_OPTION_CONNECT_TIMEOUT));
        EXPECT_EQ(option.optionValue, 180000u);
        EXPECT_EQ(option.length, 4u);
        EXPECT_EQ(client.errorInfo.GetKind(), 0);
    }
}

TEST(LifecycleTest, CloseOnAFreshClientOnlyWritesClosed) {
    fake::ScopedFake fake{Script()};
    Tavrel client;
    client.Close();
    EXPECT_STREQ(client.szApiName, L"Closed");
    EXPECT_TRUE(fake::Snapshot().calls.empty());
}

TEST(LifecycleTest, SecondCloseReleasesNothingAndCompletesNoMore) {
    fake::ScopedFake fake{Script().With(fake::Exchange({"hello"}))};
    CompletionRecorder::Reset();
    Tavrel client;
    client.Initialize(CompletionRecorder::OnComplete);
    ASSERT_TRUE(client.SendRequest(L"http://www.example.com"));
    // No wait is needed before this check: with the script's default delivery the exchange has
    // finished by the time SendRequest returns.
    ASSERT_EQ(CompletionRecorder::Get().calls, 1);
    size_t callsBefore = fake::Snapshot().calls.size();
    // Spoils the name so that reading "Closed" below proves this Close wrote it again, rather than
    // finding text left from the end of the exchange.
    client.szApiName[0] = L'X';

    client.Close();

    EXPECT_STREQ(client.szApiName, L"Closed");
    EXPECT_EQ(fake::Snapshot().calls.size(), callsBefore);
    EXPECT_EQ(CompletionRecorder::Get().calls, 1);
    // What Close leaves alone.
    EXPECT_NE(client.hSession, nullptr);
    // The 5 bytes of "hello" stay counted and readable, so results can still be fetched after
    // Close.
    EXPECT_EQ(client.dwTotalSize, 5u);
    std::string body;
    client.GetResponseBody(body);
    EXPECT_EQ(body, "hello");
}

TEST(LifecycleTest, ApiResultNameCoversEveryCode) {
    EXPECT_STREQ(ApiResultName(1), L"API_RECEIVE_RESPONSE");
    EXPECT_STREQ(ApiResultName(2), L"API_QUERY_DATA_AVAILABLE");
    EXPECT_STREQ(ApiResultName(3), L"API_READ_DATA");
    EXPECT_STREQ(ApiResultName(4), L"API_WRITE_DATA");
    EXPECT_STREQ(ApiResultName(5), L"API_SEND_REQUEST");
    // 0 and 6 lie just outside the known range 1 to 5 and share the fallback text.
    EXPECT_STREQ(ApiResultName(0), L"Unknown function");
    EXPECT_STREQ(ApiResultName(6), L"Unknown function");
}

}  // namespace
}  // namespace tavrel::test
