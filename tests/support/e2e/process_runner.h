// Runs a program as a child process with an explicit environment, captures its standard output
// and standard error (through pipes, or files read after it exits), and enforces a time bound: a
// child still running when the bound passes is killed (with its whole process group, so a wrapper
// such as valgrind and the program under it go together) and the result says so.
//
// Thread-safety: each call owns its pipes or files and its child; calls from several threads may
// overlap. Both are close-on-exec, so a child spawned by one call never inherits another's.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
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

// How the child's standard output and standard error reach the caller.
enum class Capture {
    Pipes,  // read as they come; the child counts as done once both pipes have closed
    // Unlinked temporary files, read once the child has exited: for programs that leave helper
    // processes behind holding their output (Wine's wineserver inherits the first program's
    // streams), which would keep a pipe open long after the program itself has ended.
    Files,
    // Standard error to a file, as with Files; standard output a place where writes fail:
    // /dev/full (ENOSPC), closed, or a pipe whose reading end is closed before the child starts.
    ErrorOnlyOutputFull,
    ErrorOnlyOutputClosed,
    ErrorOnlyOutputReaderGone,
};

namespace detail {

// An unlinked temporary file: gone from the file system at once, freed when closed.
struct OutputFile {
    int fd = -1;
    bool open() {
        std::string path = (std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp");
        path += "/tavrel-output-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        ::unlink(path.c_str());
        return true;
    }
    std::string contents() const {
        std::string text;
        char buffer[65536];
        off_t offset = 0;
        for (;;) {
            ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return text;
            text.append(buffer, static_cast<size_t>(got));
            offset += got;
        }
    }
    ~OutputFile() { Pipe::closeFd(fd); }
};

// Waits for the child until `deadline`, then kills its process group and reaps it.
inline int reapBefore(pid_t pid, std::chrono::steady_clock::time_point deadline,
                      ProcessResult &result) {
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return status;
        if (done == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(-pid, SIGKILL);
                result.timedOut = true;
            } else {
                ::usleep(1000);
            }
        }
    }
}

inline void recordStatus(int status, ProcessResult &result) {
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.terminatingSignal = WTERMSIG(status);
    }
}

}  // namespace detail

// Starts argv[0] (searched on PATH when it has no slash) with `env` as its whole environment and
// standard input from /dev/null, and collects what it writes until it ends or `bound` passes.
inline ProcessResult runProcess(std::vector<std::string> argv, std::vector<std::string> env,
                                std::chrono::milliseconds bound, Capture capture = Capture::Pipes) {
    using Clock = std::chrono::steady_clock;
    ProcessResult result;
    detail::Pipe outPipe, errPipe;
    detail::OutputFile outFile, errFile;
    const bool errorOnly = capture == Capture::ErrorOnlyOutputFull ||
                           capture == Capture::ErrorOnlyOutputClosed ||
                           capture == Capture::ErrorOnlyOutputReaderGone;
    const bool toFiles = capture == Capture::Files || errorOnly;
    if (argv.empty() ||
        (toFiles ? !outFile.open() || !errFile.open() : !outPipe.open() || !errPipe.open()) ||
        (capture == Capture::ErrorOnlyOutputReaderGone && !outPipe.open())) {
        result.startError = "no program, or no pipe or file for its output";
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (capture == Capture::ErrorOnlyOutputFull) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    } else if (capture == Capture::ErrorOnlyOutputClosed) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else if (capture == Capture::ErrorOnlyOutputReaderGone) {
        // A pipe with no reader: the child's first write to it fails (EPIPE, or SIGPIPE).
        posix_spawn_file_actions_adddup2(&actions, outPipe.writeEnd, 1);
        detail::Pipe::closeFd(outPipe.readEnd);
    } else {
        posix_spawn_file_actions_adddup2(&actions, toFiles ? outFile.fd : outPipe.writeEnd, 1);
    }
    posix_spawn_file_actions_adddup2(&actions, toFiles ? errFile.fd : errPipe.writeEnd, 2);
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
    if (toFiles) {
        detail::recordStatus(detail::reapBefore(pid, deadline, result), result);
        result.elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        result.out = outFile.contents();
        result.err = errFile.contents();
        return result;
    }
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

    int status = detail::reapBefore(pid, deadline, result);
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    detail::recordStatus(status, result);
    return result;
}

}  // namespace tavrel::test
