// Descriptions of the character sets met so far, worked out once per code page and name by
// asking iconv how it decodes each single byte, with the code page's own rules on top.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "charset/charset.h"
#include "tavrel/posix/winhttp.h"

namespace tavrel::charset {

class CharsetCatalog {
  public:
    // The process's one catalog; never destroyed, so late conversions at exit still work.
    static CharsetCatalog &instance();

    // The description of the iconv set `name` as code page `codePage` (CP_ACP: the set as
    // glibc has it), or null when iconv does not know the name. Safe to call from any thread.
    // Throws std::bad_alloc when memory or iconv descriptors run out.
    std::shared_ptr<const Charset> find(UINT codePage, const std::string &name);

  private:
    CharsetCatalog() = default;

    std::mutex mutex_;
    using Key = std::pair<UINT, std::string>;
    std::map<Key, std::shared_ptr<const Charset>> known_;
};

}  // namespace tavrel::charset
