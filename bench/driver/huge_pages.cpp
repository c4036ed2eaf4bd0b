#include "huge_pages.h"

#include <filesystem>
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
    HugePageSetting setting{Chosen("/sys/kernel/mm/transparent_hugepage/enabled"),
                            Chosen("/sys/kernel/mm/transparent_hugepage/defrag"), ""};
    // A chroot or container without sysfs mounted on /sys has no /sys/kernel.
    if (setting.enabled == "unknown" && !std::filesystem::exists("/sys/kernel")) {
        setting.unreadable = "/sys is missing (sysfs is not mounted on it)";
    }
    return setting;
}

}  // namespace tavrel::bench
