#include "huge_pages.h"

#include <fstream>

namespace tavrel::bench {
namespace {

// The bracketed choice in a sysfs line such as "always [madvise] never".
std::string Chosen(const char *path) {
    std::ifstream file(path);
    std::string line;
    if (!std::getline(file, line)) {
        return "unknown";
    }
    const size_t open = line.find('[');
    const size_t close = line.find(']', open);
    if (open == std::string::npos || close == std::string::npos) {
        return "unknown";
    }
    return line.substr(open + 1, close - open - 1);
}

}  // namespace

HugePageSetting ReadHugePageSetting() {
    return {Chosen("/sys/kernel/mm/transparent_hugepage/enabled"),
            Chosen("/sys/kernel/mm/transparent_hugepage/defrag")};
}

}  // namespace tavrel::bench
