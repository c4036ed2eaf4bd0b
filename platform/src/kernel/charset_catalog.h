// Descriptions of the character sets met so far, worked out once per name by asking iconv how
// it decodes each single byte.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kernel/charset.h"

namespace tavrel::kernel {

class CharsetCatalog {
  public:
    // The process's one catalog; never destroyed, so late conversions at exit still work.
    static CharsetCatalog &instance();

    // The description of `name`, or null when iconv does not know the name. Safe to call from
    // any thread. Throws std::bad_alloc when memory or iconv descriptors run out.
    std::shared_ptr<const Charset> find(const std::string &name);

  private:
    CharsetCatalog() = default;

    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Charset>> known_;
};

}  // namespace tavrel::kernel
