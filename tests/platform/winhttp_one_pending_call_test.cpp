// One call outstanding at a time: a call is pending from the moment the stand-in accepts it until
// its own notification is delivered, and any other call meanwhile fails with 12019 and changes
// nothing. Every reader style against every kind of peer; each reader probes after every call it
// makes from inside a notification (see probing_reader.h).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "process/scoped_environment.h"
#include "server/scripted_server.h"
#include "standin/probing_reader.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

// The step of 7 shares no factor with 26, so 26 neighbouring letters within a run of 1000 all
// differ, and each new run shifts the pattern by one: index 999 gives 'z', index 1000 gives 'h'
// where the plain pattern would give 'g'. Lost, repeated or swapped bytes therefore tend to show
// in the comparison.
std::string letters(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    }
    return body;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid
// and does not depend on the order in which statics are initialised.
const std::string &peerBody() {
    static const std::string bytes = letters(150 * 1024);
    return bytes;
}

struct BodyPeer {
    const char *name;
    Reply reply;
    std::string received;  // what the reader must end with
    DWORD error;           // the failure it must end with; 0: none
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing row would be
// printed as the raw bytes of the struct.
void PrintTo(const BodyPeer &p, std::ostream *os) {
    *os << p.name;
}

std::vector<BodyPeer> peers() {
    const std::string &b = peerBody();
    const size_t half = b.size() / 2;
    const std::string lengthHead =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(b.size()) + "\r\n\r\n";
    std::vector<std::string> chunks;
    // 153600 bytes make seven chunks of 20000 and a last one of 13600, which substr shortens by
    // itself.
    for (size_t at = 0; at < b.size(); at += 20000) {
        chunks.push_back(b.substr(at, 20000));
    }
    // Four peers deliver everything. The last promises 153600 bytes and closes after 76800, so its
    // row expects both that half and the connection error: bytes that arrived before the cut still
    // count.
    return {
        {"LengthAtOnce", Reply::withLength(200, b), b, 0},
        {"Trickled",
         Reply()
             .send(lengthHead)
             .send(b.substr(0, b.size() - 50))
             .trickle(b.substr(b.size() - 50), 4ms),
         b, 0},
        {"Chunked", Reply::chunked(200, chunks), b, 0},
        {"CloseDelimited", Reply::closeDelimited(200, b), b, 0},
        {"Cut", Reply().send(lengthHead).send(b.substr(0, half)).pause(100ms).close(),
         b.substr(0, half), ERROR_WINHTTP_CONNECTION_ERROR},
    };
}

struct Style {
    const char *name;
    ReaderStyle style;
};

void PrintTo(const Style &s, std::ostream *os) {
    *os << s.name;
}

const std::vector<Style> &styles() {
    static const std::vector<Style> all = {
        {"ExactReads", ReaderStyle::Exact},     {"LargerReads", ReaderStyle::Larger},
        {"SmallerReads", ReaderStyle::Smaller}, {"SameCallAgain", ReaderStyle::SameCallAgain},
        {"SlowReader", ReaderStyle::Slow},
    };
    return all;
}

using Row = std::tuple<Style, BodyPeer>;

class OnePendingCall : public ::testing::TestWithParam<Row> {
  protected:
    ScopedEnvironment environment_;
    void SetUp() override { environment_.withoutProxies(); }
};

TEST_P(OnePendingCall, ASecondCallFailsUntilTheFirstIsAnswered) {
    const auto &[style, peer] = GetParam();
    ScriptedServer server;
    server.route("/body", peer.reply);

    ProbingReader reader(style.style);
    ASSERT_TRUE(reader.start(server.port(), L"/body"));
    ASSERT_TRUE(reader.wait());
    reader.close();

    EXPECT_EQ(reader.faults(), std::vector<std::string>{});
    // Guards against an empty pass: with no probes made, the checks on faults and on the probe
    // buffer would hold trivially.
    EXPECT_GT(reader.probes(), 3u);
    EXPECT_TRUE(reader.oneNotificationPerCall()) << "a notification without its call, or missing";
    EXPECT_TRUE(reader.probeBufferUntouched()) << "a refused read wrote into its buffer";
    EXPECT_EQ(reader.failure().second, peer.error);
    // Sizes are compared first, and the bytes only as a bool, so that a mismatch does not print
    // 150 KiB of letters.
    EXPECT_EQ(reader.body().size(), peer.received.size());
    EXPECT_TRUE(reader.body() == peer.received) << "body corrupted";
}

// Five styles times five peers give 25 tests, with names such as "ExactReads_Cut"; the joined
// names must stay unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ReadersAndPeers, OnePendingCall,
                         ::testing::Combine(::testing::ValuesIn(styles()),
                                            ::testing::ValuesIn(peers())),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tavrel::test
