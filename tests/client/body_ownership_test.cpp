// Who owns the body's bytes: the first chunk becomes the body itself, later chunks are joined,
// and a read's chunk is released by whoever holds it when the read ends.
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

// Who releases a read's chunk, by how the read ends. Once the platform has handed the chunk
// back (a completion, with bytes or none) or reported the read failed, the read is over and the
// client releases the chunk (leak-checked under AddressSanitizer). A read still in flight when
// the request is closed keeps its chunk with the platform, which may write into it after the
// close has returned: the fake does so, and the test then releases the chunk in its place (a
// client that had freed it shows as a use after free, or a second release, under
// AddressSanitizer).
enum class ReadEnd { Notified, ClosedInFlight, DestroyedInFlight };

struct ReadEndCase {
    const char *name;
    std::vector<fake::Answer> read;  // the read's answer, and the data query after it
    ReadEnd end;
};

TEST(BodyOwnershipTest, ReadChunkIsReleasedOnceByWhoHoldsItWhenTheReadEnds) {
    using fake::Read;
    const ReadEndCase cases[] = {
        {"CompletesWithBytes",
         {Read("abcdef"), fake::Refuse(Call::QueryDataAvailable, 12030)},
         ReadEnd::Notified},
        {"CompletesWithNoBytes", {Read("")}, ReadEnd::Notified},
        {"Fails", {fake::FailLater(Call::ReadData, API_READ_DATA, 12030)}, ReadEnd::Notified},
        {"ClosedInFlight", {fake::Pending(Call::ReadData)}, ReadEnd::ClosedInFlight},
        {"DestroyedInFlight", {fake::Pending(Call::ReadData)}, ReadEnd::DestroyedInFlight},
    };
    for (const ReadEndCase &row : cases) {
        for (Delivery delivery : {Delivery::Nested, Delivery::EngineThread}) {
            SCOPED_TRACE(std::string(row.name) + " " + fake::DeliveryName(delivery));
            const bool inFlight = row.end != ReadEnd::Notified;
            fake::ScopedFake fake(Script()
                                      .With({fake::Send(), fake::Receive(), fake::Available(6)})
                                      .With(row.read)
                                      .DeliveredBy(delivery));
            CompletionRecorder::Reset();
            {
                Tavrel client;
                client.Initialize(CompletionRecorder::OnComplete);
                ASSERT_TRUE(client.SendRequest(L"http://www.example.com"));
                if (!inFlight) {
                    ASSERT_TRUE(CompletionRecorder::WaitForCall());
                }
                ASSERT_TRUE(fake::WaitUntilIdle());
                if (inFlight) {
                    EXPECT_EQ(CompletionRecorder::Get().calls, 0);
                    EXPECT_EQ(client.lpPendingChunk, ReadBuffer(fake::Snapshot(), 0));
                }
                if (row.end == ReadEnd::ClosedInFlight) {
                    client.Close();
                    EXPECT_EQ(client.lpPendingChunk, nullptr);
                }
            }
            fake::Journal journal = fake::Snapshot();
            EXPECT_TRUE(journal.violations.empty());
            EXPECT_EQ(CompletionRecorder::Get().calls, 1);
            EXPECT_EQ(journal.pendingReadAtClose, inFlight);

            std::vector<char *> abandoned = fake::WriteIntoAbandonedReads("late");
            ASSERT_EQ(abandoned.size(), inFlight ? 1u : 0u);
            if (inFlight) {
                EXPECT_EQ(abandoned[0], ReadBuffer(journal, 0));
                EXPECT_EQ(std::string(abandoned[0], 7), std::string("late\0\0\0", 7));
            }
            for (char *chunk : abandoned) {
                delete[] chunk;
            }
        }
    }
}

// The read chunk is zero-filled one byte beyond the count asked for.
TEST(BodyOwnershipTest, ReadChunkIsZeroFilledAndTerminated) {
    fake::ScopedFake fake(Script().With(
        {fake::Send(), fake::Receive(), fake::Available(8), fake::Pending(Call::ReadData)}));
    {
        Tavrel client;
        client.Initialize(nullptr);
        ASSERT_TRUE(client.SendRequest(L"http://www.example.com"));
        ASSERT_NE(client.lpPendingChunk, nullptr);
        EXPECT_EQ(std::string(client.lpPendingChunk, 9), std::string(9, '\0'));
    }
    // Destroyed with its read in flight, the client left the chunk to the platform.
    for (char *chunk : fake::WriteIntoAbandonedReads("")) {
        delete[] chunk;
    }
}

}  // namespace
}  // namespace tavrel::test
