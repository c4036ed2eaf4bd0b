// A long body read from inside the notifications: the stack stays flat (a call made inside a
// notification is answered after it returns, not nested in it), and the batches grow so that
// a reader that reallocates its whole body on every read copies O(body) in total.
#include <gtest/gtest.h>

#include <string>

#include "process/scoped_environment.h"
#include "server/scripted_server.h"
#include "standin/exchange_driver.h"

namespace tavrel::test {
namespace {

std::string patterned(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>((i * 7 + i / 4096) % 251);
    }
    return body;
}

TEST(LargeBody, SixtyFourMebibytesWithAFlatStackAndLinearCopying) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    const size_t size = 64u << 20;
    const std::string body = patterned(size);
    ScriptedServer server;
    server.route("/big", Reply::withLength(200, body));

    ExchangeDriver driver;
    ASSERT_TRUE(driver.startUrl(server.url("/big")));
    ASSERT_TRUE(driver.wait(std::chrono::seconds(60)));
    EXPECT_EQ(driver.failure().second, 0u);
    ASSERT_EQ(driver.body().size(), size);
    EXPECT_TRUE(driver.body() == body) << "body corrupted";

    EXPECT_LT(driver.stackSpread(), 4u * 1024) << "the stack grows with the reads";
    EXPECT_LE(driver.reallocatingCopies(), 4u * size);
    EXPECT_LT(driver.reads(), 100u);
    // Reports grow and are exact batches until the end: each is the larger of 64 KiB and the
    // bytes handed over, never more (so each read fits where the previous body and chunk were).
    auto notes = driver.notifications();
    size_t handedOver = 0;
    for (const auto &n : notes) {
        if (n.status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE && n.count != 0 &&
            handedOver + n.count < size) {
            EXPECT_EQ(n.count, std::max<size_t>(64 * 1024, handedOver));
        }
        if (n.status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE) {
            handedOver += n.bytesRead;
        }
    }
}

}  // namespace
}  // namespace tavrel::test
