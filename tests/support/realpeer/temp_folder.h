// A private temporary folder (under TMPDIR, else /tmp) removed with everything in it on
// destruction, and a helper to write whole files into it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavrel::test {

class TempFolder {
  public:
    explicit TempFolder(const std::string &prefix) {
        const char *base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // Empty when the folder could not be made.
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    // Writes `text` as the whole of file `name`; returns its path, or "" when it failed.
    std::string write(const std::string &name, const std::string &text) const {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out << text;
        return out.good() ? file(name) : "";
    }

    // The whole of file `name`, or "" when it cannot be read.
    std::string read(const std::string &name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::string path_;
};

}  // namespace tavrel::test
