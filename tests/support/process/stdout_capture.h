// Redirections of the process's standard output (file descriptor 1, written through stdio or
// not) for one scope: into a pipe drained by a thread of its own, so a writer of any size never
// blocks on a full pipe. StdoutCapture keeps the text, StdoutSilencer drops it (in-process
// tests that move hundreds of megabytes would otherwise flood the test log).
//
// Threads: a sink runs on the drain thread only, and never after finish() has returned.
// Anything written to standard output meanwhile, gtest's own reports included, goes to the
// sink, so a test collects its findings and asserts after finish(). Fd 1 is process-wide: one
// redirection at a time.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace tavrel::test {

namespace detail {

// A pipe whose ends no child process inherits. On Windows it is in binary mode, so what the
// capture sees are the bytes written, not the text-mode console's CR LF.
inline int openCapturePipe(int ends[2]) {
#ifdef _WIN32
    return ::_pipe(ends, 64 * 1024, _O_BINARY | _O_NOINHERIT);
#else
    return ::pipe2(ends, O_CLOEXEC);
#endif
}

}  // namespace detail

class StdoutPipe {
  public:
    using Sink = std::function<void(const char *bytes, size_t count)>;

    explicit StdoutPipe(Sink sink) : sink_(std::move(sink)) {
        std::fflush(stdout);
        int ends[2];
        if (detail::openCapturePipe(ends) != 0) {
            return;
        }
        saved_ = ::dup(1);
        if (saved_ < 0 || ::dup2(ends[1], 1) < 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            if (saved_ >= 0) {
                ::close(saved_);
                saved_ = -1;
            }
            return;
        }
        // Fd 1 is now the only write end: restoring it in finish() is what ends the drain.
        ::close(ends[1]);
        const int readEnd = ends[0];
        drain_ = std::thread([this, readEnd] { drain(readEnd); });
    }
    ~StdoutPipe() { finish(); }
    StdoutPipe(const StdoutPipe &) = delete;
    StdoutPipe &operator=(const StdoutPipe &) = delete;

    // Flushes stdio, gives fd 1 back and waits until the sink has seen every byte. The caller
    // must know that no other thread still writes to standard output.
    void finish() {
        if (saved_ < 0) {
            return;
        }
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
        if (drain_.joinable()) {
            drain_.join();
        }
    }

  private:
    void drain(int readEnd) {
        char block[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(readEnd, block, sizeof block);
            if (got > 0) {
                sink_(block, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(readEnd);
    }

    Sink sink_;
    int saved_ = -1;
    std::thread drain_;
};

// Collects standard output, byte for byte, until finish().
class StdoutCapture {
  public:
    StdoutCapture()
        : pipe_([this](const char *bytes, size_t count) { text_.append(bytes, count); }) {}
    // Restores standard output and returns everything written meanwhile.
    std::string finish() {
        pipe_.finish();
        return text_;
    }

  private:
    std::string text_;  // written by the drain thread until pipe_.finish() joins it
    StdoutPipe pipe_;
};

// Drops standard output for its lifetime.
class StdoutSilencer {
  public:
    StdoutSilencer() : pipe_([](const char *, size_t) {}) {}

  private:
    StdoutPipe pipe_;
};

}  // namespace tavrel::test
