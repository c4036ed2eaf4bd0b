/*
 * Walks a reply's steps and turns each into a stream operation or a wait that the stop signal can
 * interrupt. A true result means every step was played and nothing here closed the stream, so the
 * caller may go on using it.
 */
#include "server/reply_player.h"

namespace tavrel::test {

bool playReply(const Reply &reply, ConnectionStream &stream, const StopSignal &stop) {
    using Kind = Reply::Step::Kind;
    for (const auto &step : reply.steps()) {
        switch (step.kind) {
            case Kind::Send:
                if (!stream.writeAll(step.bytes.data(), step.bytes.size())) {
                    return false;
                }
                break;
            case Kind::Trickle:
                for (size_t i = 0; i < step.bytes.size(); ++i) {
                    if (!stream.writeAll(&step.bytes[i], 1)) {
                        return false;
                    }
                    // The gap falls between bytes, not after the last: three bytes take two gaps.
                    // A true result from sleepFor() ends the playing.
                    if (i + 1 < step.bytes.size() && stop.sleepFor(step.delay)) {
                        return false;
                    }
                }
                break;
            case Kind::Pause:
                if (stop.sleepFor(step.delay)) {
                    return false;
                }
                break;
            case Kind::Close:
                stream.closeInOrder();
                return false;
            case Kind::Reset:
                stream.abort();
                return false;
            case Kind::Hang:
                stream.holdOpen();
                return false;
        }
    }
    return true;
}

}  // namespace tavrel::test
