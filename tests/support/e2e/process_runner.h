// Runs a program as a child process with an explicit environment, captures its standard output
// and standard error through pipes, and enforces a time bound: a child still running when the
// bound passes is killed (with its whole process group, so a wrapper such as valgrind and the
// program under it go together) and the result says so.
//
// Thread-safety: each call owns its pipes and child; calls from several threads may overlap.
// The pipes are close-on-exec, so a child spawned by one call never inherits another's pipes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace tavrel::test {

struct ProcessResult {
    bool started = false;
    std::string startError;  // why the child could not be started
    bool timedOut = false;   // killed because the bound passed
    bool exited = false;     // ended through exit(); then exitStatus holds the status
    int exitStatus = -1;
    int terminatingSignal = 0;  // set when a signal ended it
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{};

    bool exitedWith(int status) const {
        return started && !timedOut && exited && exitStatus == status;
    }
    // A short account for failure messages.
    std::string describe() const {
        if (!started)
            return "not started: " + startError;
        std::string text = timedOut ? "timed out and killed"
                           : exited ? "exit status " + std::to_string(exitStatus)
                                    : "killed by signal " + std::to_string(terminatingSignal);
        return text + ", " + std::to_string(elapsed.count()) + " ms";
    }
};

// The current environment without the variables named in `removed` (exact names), followed by
// the `added` entries ("NAME=value").
inline std::vector<std::string> environmentWith(const std::vector<std::string> &removed,
                                                const std::vector<std::string> &added) {
    std::vector<std::string> result;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text(*entry);
        std::string name = text.substr(0, text.find('='));
        bool drop = false;
        for (const std::string &candidate : removed)
            drop = drop || candidate == name;
        if (!drop)
            result.push_back(std::move(text));
    }
    result.insert(result.end(), added.begin(), added.end());
    return result;
}

namespace detail {

struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        readEnd = fds[0];
        writeEnd = fds[1];
        return true;
    }
    static void closeFd(int &fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    ~Pipe() {
        closeFd(readEnd);
        closeFd(writeEnd);
    }
};

inline std::vector<char *> pointersTo(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace detail

// Starts argv[0] (searched on PATH when it has no slash) with `env` as its whole environment and
// standard input from /dev/null, and collects what it writes until it ends or `bound` passes.
inline ProcessResult runProcess(std::vector<std::string> argv, std::vector<std::string> env,
                                std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    ProcessResult result;
    detail::Pipe outPipe, errPipe;
    if (argv.empty() || !outPipe.open() || !errPipe.open()) {
        result.startError = "no program or no pipe";
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe.writeEnd, 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe.writeEnd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);  // its own group: a time-out kills all of it
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    std::vector<char *> argPointers = detail::pointersTo(argv);
    std::vector<char *> envPointers = detail::pointersTo(env);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    int spawnError = ::posix_spawnp(&pid, argPointers[0], &actions, &attributes, argPointers.data(),
                                    envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    detail::Pipe::closeFd(outPipe.writeEnd);
    detail::Pipe::closeFd(errPipe.writeEnd);
    if (spawnError != 0) {
        result.startError = std::strerror(spawnError);
        return result;
    }
    result.started = true;

    const Clock::time_point deadline = start + bound;
    struct Stream {
        int fd;
        std::string *text;
    } streams[2] = {{outPipe.readEnd, &result.out}, {errPipe.readEnd, &result.err}};
    int openStreams = 2;
    while (openStreams > 0) {
        pollfd fds[2];
        int count = 0;
        for (Stream &stream : streams) {
            if (stream.fd >= 0)
                fds[count++] = pollfd{stream.fd, POLLIN, 0};
        }
        auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!result.timedOut && remaining.count() <= 0) {
            ::kill(-pid, SIGKILL);
            result.timedOut = true;
        }
        // After the kill, the pipes close as soon as the group is gone; wait for that briefly.
        int wait = result.timedOut ? 2000 : static_cast<int>(remaining.count());
        int ready = ::poll(fds, count, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            if (result.timedOut)
                break;  // a grandchild kept a pipe open: stop reading anyway
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            for (Stream &stream : streams) {
                if (stream.fd != fds[i].fd)
                    continue;
                char buffer[65536];
                ssize_t got = ::read(stream.fd, buffer, sizeof buffer);
                if (got > 0) {
                    stream.text->append(buffer, static_cast<size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    stream.fd = -1;
                    --openStreams;
                }
            }
        }
    }

    int status = 0;
    while (true) {
        pid_t done = ::waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (done == 0) {
            // Output closed but the child lives on: give it until the deadline, then kill it.
            if (Clock::now() >= deadline) {
                ::kill(-pid, SIGKILL);
                result.timedOut = true;
            } else {
                ::usleep(1000);
            }
        }
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.terminatingSignal = WTERMSIG(status);
    }
    return result;
}

}  // namespace tavrel::test
