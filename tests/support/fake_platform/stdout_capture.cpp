/*
 * Points descriptor 1 at a temporary file and later puts it back, flushing stdio before each
 * switch so that buffered text lands on the right side.
 */
#include "fake_platform/stdout_capture.h"

#include <unistd.h>

namespace tavrel::fake {

StdoutCapture::StdoutCapture() {
    fflush(stdout);
    file_ = tmpfile();
    saved_ = dup(STDOUT_FILENO);
    if (file_ != nullptr && saved_ >= 0) {
        dup2(fileno(file_), STDOUT_FILENO);
    }
}

StdoutCapture::~StdoutCapture() {
    Finish();
}

std::string StdoutCapture::Finish() {
    std::string text;
    if (file_ == nullptr) {
        return text;
    }
    fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    rewind(file_);
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof(block), file_)) > 0) {
        text.append(block, n);
    }
    fclose(file_);
    // The destructor calls Finish again; the null makes that call return an empty string at once.
    file_ = nullptr;
    return text;
}

}  // namespace tavrel::fake
