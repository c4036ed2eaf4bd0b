// The server's stop flag as something poll() can wait on: once raised, its descriptor stays
// readable for good, so every thread blocked in a wait that includes it wakes up at once.
#pragma once

#include <chrono>

namespace tavrel::test {

class StopSignal {
  public:
    StopSignal();  // throws std::system_error when no pipe can be made
    ~StopSignal();
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

    // Raises the flag; safe from any thread, any number of times.
    void raise();
    bool raised() const;
    // Sleeps for `duration` unless the flag is raised first; true when it was raised.
    bool sleepFor(std::chrono::milliseconds duration) const;
    // The descriptor to poll for POLLIN next to the one a thread is waiting on.
    int descriptor() const { return readEnd_; }

  private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

}  // namespace tavrel::test
