/*
 * Launches a program, optionally captures its output, and turns the way it ended into a
 * ChildResult. RunChild builds everything that needs allocation before the fork; afterwards the
 * parent drains the pipe, waits for the exit and reaps the child. Draining and waiting share one
 * deadline, so time spent on output shortens the wait that follows. Each path after a successful
 * fork reaches wait4, so no zombie is left behind. FindInPath supplies full paths, since execve
 * does not search PATH.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll takes a negative timeout as no limit. At 0 it still reports
    // what is already ready.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Pointers into `strings` with the terminating null that exec expects; built before the fork,
// since the child may only make async-signal-safe calls until it execs.
std::vector<char *> ExecVector(std::vector<std::string> &strings) {
    // The pointers refer to the strings' own buffers, so `strings` must stay alive and unchanged
    // until exec.
    std::vector<char *> pointers;
    for (std::string &s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Feeds the pipe's bytes to `sink` until the child closes it; false when the bound passes.
bool Drain(int fd, const OutputSink &sink, Clock::time_point deadline) {
    static thread_local char buffer[1 << 16];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Both the end of the pipe and a read error count as finished; the exit status then
        // decides the result.
        if (got <= 0) {
            return true;
        }
        sink(buffer, static_cast<size_t>(got));
    }
}

// Waits for the child to exit within the bound; the pidfd wakes poll at the exit itself, so
// the measured time carries no polling delay.
bool WaitForExit(pid_t pid, Clock::time_point deadline) {
    // The child has not been reaped yet, so its pid cannot have been reused by another process.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        return true;  // no pidfd: wait4 below waits without a bound
    }
    int ready;
    do {
        pollfd wait{pidfd, POLLIN, 0};
        ready = poll(&wait, 1, MillisecondsLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    return ready > 0;
}

}  // namespace

ChildResult RunChild(const ChildCommand &command, std::chrono::seconds bound,
                     const OutputSink &sink) {
    ChildResult result;
    std::vector<std::string> argStrings{command.path};
    argStrings.insert(argStrings.end(), command.args.begin(), command.args.end());
    std::vector<std::string> envStrings = command.env;
    std::vector<char *> argv = ExecVector(argStrings);
    std::vector<char *> envp = ExecVector(envStrings);

    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    int outPipe[2] = {-1, -1};
    if (devNull < 0 || (sink && pipe2(outPipe, O_CLOEXEC) != 0)) {
        // The message is built before close, which could change errno.
        result.failure = std::string("setup: ") + std::strerror(errno);
        if (devNull >= 0) {
            close(devNull);
        }
        return result;
    }
    const int childOut = sink ? outPipe[1] : devNull;

    const auto deadline = Clock::now() + bound;
    const double start = MonotonicSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 do not inherit O_CLOEXEC, so they survive the exec while the
        // original descriptors close.
        dup2(devNull, STDIN_FILENO);
        dup2(childOut, STDOUT_FILENO);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run and be flushed twice. The parent reads 127 as
        // a failed start.
        _exit(127);
    }
    close(devNull);
    // While the parent holds its own write end, the pipe never reports its end and Drain would
    // wait until the deadline.
    if (sink) {
        close(outPipe[1]);
    }
    if (pid < 0) {
        result.failure = std::string("fork: ") + std::strerror(errno);
        if (sink) {
            close(outPipe[0]);
        }
        return result;
    }

    bool inTime = true;
    if (sink) {
        inTime = Drain(outPipe[0], sink, deadline);
        close(outPipe[0]);
    }
    inTime = inTime && WaitForExit(pid, deadline);
    if (!inTime) {
        // SIGKILL cannot be caught or ignored, so the unbounded wait4 below can follow.
        kill(pid, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double end = MonotonicSeconds();

    result.seconds = end - start;
    result.maxRssKiB = usage.ru_maxrss;
    result.minorFaults = usage.ru_minflt;
    // Tested first, since a child killed for lateness would otherwise be reported as killed by a
    // signal.
    if (!inTime) {
        result.failure = "still running after " + std::to_string(bound.count()) + " s";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        result.failure = "could not be started";
    } else if (!WIFEXITED(status)) {
        result.failure = std::string("killed by signal ") + strsignal(WTERMSIG(status));
    } else {
        result.ran = true;
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

std::string FindInPath(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t begin = 0;
    // For "/a:/b" the entries start at 0 and 3; then begin becomes 6, past the size of 5, and the
    // loop ends.
    while (begin <= dirs.size()) {
        size_t end = dirs.find(':', begin);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
        struct stat info {};
        // Empty entries are skipped. The regular-file test is needed because X_OK also succeeds on
        // directories that can be searched.
        if (end > begin && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        begin = end + 1;
    }
    return "";
}

}  // namespace tavrel::bench
