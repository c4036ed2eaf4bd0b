// Control of the scripted fake platform, which is linked in place of the stand-in: it
// implements every call of "tavrel/platform.h" from a Script and keeps a Journal.
//
// One script is installed at a time (ScopedFake). Tests may run the code under test on any
// thread; the fake's own state is guarded, and no lock is held while a notification runs.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform/journal.h"
#include "fake_platform/script.h"

namespace tavrel::fake {

// Bound on every wait inside the fake, INFINITE included: a wait that reaches it is recorded
// as a violation instead of hanging the test.
constexpr std::chrono::milliseconds kWaitBound{5000};

void Install(Script script);
// Stops the engine thread (notifications still queued are dropped) and forgets the script.
void Uninstall();
Journal Snapshot();
// The buffers of reads that were still pending when their request was closed: the platform
// may go on writing into such a buffer after the close has returned. Writes `bytes` (at most
// each read's count of them) into every one, as such a late write would, and hands the buffers
// over: the fake forgets them, and the caller releases them.
std::vector<char *> WriteIntoAbandonedReads(const std::string &bytes);
// Waits until no notification is queued or running. False when the bound passed first.
bool WaitUntilIdle(std::chrono::milliseconds bound = kWaitBound);

class ScopedFake {
  public:
    explicit ScopedFake(Script script) { Install(std::move(script)); }
    ~ScopedFake() { Uninstall(); }
    ScopedFake(const ScopedFake &) = delete;
    ScopedFake &operator=(const ScopedFake &) = delete;
};

}  // namespace tavrel::fake
