/*
 * Builds a stop flag on a pipe whose read end turns readable with the first write and is not
 * drained here, so a thread that polls it later sees the flag too.
 */
#include "server/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tavrel::test {

StopSignal::StopSignal() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
}

StopSignal::~StopSignal() {
    ::close(readEnd_);
    ::close(writeEnd_);
}

void StopSignal::raise() {
    // The byte is never read back: the pipe stays readable. A full pipe (EAGAIN) is raised too.
    const char byte = 1;
    ssize_t written;
    do {
        written = ::write(writeEnd_, &byte, 1);
    } while (written < 0 && errno == EINTR);
}

// A zero duration makes poll return at once, which turns the wait into a plain check.
bool StopSignal::raised() const {
    return sleepFor(std::chrono::milliseconds(0));
}

bool StopSignal::sleepFor(std::chrono::milliseconds duration) const {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        // Worked out again on each pass, so a wait interrupted by a signal goes on with the time
        // that remains instead of starting over.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{readEnd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

}  // namespace tavrel::test
