// Captures what the process writes to standard output (file descriptor 1, through stdio or
// not) between construction and Finish, so a test can compare the console text byte for byte.
#pragma once

#include <cstdio>
#include <string>

namespace tavrel::fake {

class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Restores standard output and returns everything written to it meanwhile.
    std::string Finish();

  private:
    int saved_ = -1;
    FILE *file_ = nullptr;
};

}  // namespace tavrel::fake
