/*
 * Derives the order and the totals of calls from the journalled records on demand, counting
 * refused calls as well.
 */
#include "fake_platform/journal.h"

namespace tavrel::fake {

std::vector<Call> Journal::CallSequence() const {
    std::vector<Call> sequence;
    for (const CallRecord &record : calls) {
        sequence.push_back(record.call);
    }
    return sequence;
}

int Journal::Count(Call call) const {
    int n = 0;
    for (const CallRecord &record : calls) {
        n += record.call == call ? 1 : 0;
    }
    return n;
}

}  // namespace tavrel::fake
