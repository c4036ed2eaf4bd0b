// The system's setting for transparent huge pages, which decides what the floor THP measures.
#pragma once

#include <string>

namespace tavrel::bench {

struct HugePageSetting {
    std::string enabled;  // "always", "madvise", "never", or "unknown" where it cannot be read
    std::string defrag;
    std::string unreadable;  // why it cannot be read, where that is known; else empty
};

HugePageSetting ReadHugePageSetting();

}  // namespace tavrel::bench
