// Sends the process's standard output to /dev/null for the silencer's lifetime. The client
// writes every body it finishes to standard output; in-process tests that move hundreds of
// megabytes would otherwise flood the test log. gtest reports failures on standard output too,
// so a test collects its findings while silenced and reports them after the silencer is gone.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tavrel::test {

class StdoutSilencer {
  public:
    StdoutSilencer() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            ::dup2(null, 1);
        if (null >= 0)
            ::close(null);
    }
    ~StdoutSilencer() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }
    StdoutSilencer(const StdoutSilencer &) = delete;
    StdoutSilencer &operator=(const StdoutSilencer &) = delete;

  private:
    int saved_ = -1;
};

}  // namespace tavrel::test
