// Who owns the body's bytes: the first chunk becomes the body itself, later chunks are joined,
// and a read's chunk stays with the client while the platform holds it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client_test_support.h"

namespace tavrel::test {
namespace {

using fake::Call;
using fake::Delivery;
using fake::Script;

const char *ReadBuffer(const fake::Journal &journal, int nth) {
    for (const fake::CallRecord &record : journal.calls) {
        if (record.call == Call::ReadData && nth-- == 0) {
            return static_cast<const char *>(record.buffer);
        }
    }
    return nullptr;
}

// The exchange is left pending on a data query, so the gathered bytes can be looked at.
TEST(BodyOwnershipTest, FirstChunkIsAdoptedAndLaterChunksAreJoined) {
    for (Delivery delivery : {Delivery::Nested, Delivery::EngineThread}) {
        SCOPED_TRACE(fake::DeliveryName(delivery));
        using fake::Available;
        using fake::Read;
        fake::ScopedFake fake(Script()
                                  .With({fake::Send(), fake::Receive(), Available(5), Read("hello"),
                                         fake::Pending(Call::QueryDataAvailable)})
                                  .DeliveredBy(delivery));
        Tavrel client;
        client.Initialize(nullptr);
        ASSERT_TRUE(client.SendRequest(L"http://www.example.com"));
        ASSERT_TRUE(fake::WaitUntilIdle());
        fake::Journal journal = fake::Snapshot();
        EXPECT_EQ(client.lpBuffer, ReadBuffer(journal, 0));
        EXPECT_EQ(client.dwTotalSize, 5u);
        EXPECT_EQ(client.dwChunkSize, 5u);
        EXPECT_EQ(client.lpPendingChunk, nullptr);
        EXPECT_STREQ(client.lpBuffer, "hello");
    }
    fake::ScopedFake fake(Script()
                              .With(fake::Exchange({"hello", " big", " world"}, false))
                              .With({fake::Pending(Call::QueryDataAvailable)}));
    Tavrel client;
    client.Initialize(nullptr);
    ASSERT_TRUE(client.SendRequest(L"http://www.example.com"));
    EXPECT_EQ(client.dwTotalSize, 15u);
    EXPECT_EQ(client.dwChunkSize, 6u);
    EXPECT_EQ(std::string(client.lpBuffer, client.dwTotalSize + 1),
              std::string("hello big world\0", 16));
}

// A read that never completes keeps its chunk with the platform; Close takes it back only
// after the request is closed (the fake reads the buffer during that close, so freeing it
// earlier shows under AddressSanitizer, and not freeing it as a leak).
TEST(BodyOwnershipTest, CloseFreesAPendingReadsChunkAfterClosingTheRequest) {
    for (Delivery delivery : {Delivery::Nested, Delivery::EngineThread}) {
        SCOPED_TRACE(fake::DeliveryName(delivery));
        fake::ScopedFake fake(Script()
                                  .With({fake::Send(), fake::Receive(), fake::Available(6),
                                         fake::Pending(Call::ReadData)})
                                  .DeliveredBy(delivery));
        CompletionRecorder::Reset();
        Tavrel client;
        client.Initialize(CompletionRecorder::OnComplete);
        ASSERT_TRUE(client.SendRequest(L"http://www.example.com"));
        ASSERT_TRUE(fake::WaitUntilIdle());
        EXPECT_EQ(client.lpPendingChunk, ReadBuffer(fake::Snapshot(), 0));

        client.Close();

        fake::Journal journal = fake::Snapshot();
        EXPECT_TRUE(journal.pendingReadAtClose);
        EXPECT_EQ(client.lpPendingChunk, nullptr);
        EXPECT_EQ(CompletionRecorder::Get().calls, 1);
        EXPECT_TRUE(journal.violations.empty());
    }
}

// The read chunk is zero-filled one byte beyond the count asked for.
TEST(BodyOwnershipTest, ReadChunkIsZeroFilledAndTerminated) {
    fake::ScopedFake fake(Script().With(
        {fake::Send(), fake::Receive(), fake::Available(8), fake::Pending(Call::ReadData)}));
    Tavrel client;
    client.Initialize(nullptr);
    ASSERT_TRUE(client.SendRequest(L"http://www.example.com"));
    ASSERT_NE(client.lpPendingChunk, nullptr);
    EXPECT_EQ(std::string(client.lpPendingChunk, 9), std::string(9, '\0'));
}

}  // namespace
}  // namespace tavrel::test
