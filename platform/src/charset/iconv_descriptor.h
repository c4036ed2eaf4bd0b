// An owned iconv conversion between one character set and the host's wchar_t (UTF-32 in host
// byte order). A descriptor carries shift state, so it serves one conversion on one thread at a
// time.
#pragma once

#include <iconv.h>

#include <string>

namespace tavrel::charset {

class IconvDescriptor {
  public:
    enum class Direction { ToWide, FromWide };

    // Opens the conversion from `charset` to wide text (or the other way round); valid() is
    // false when iconv cannot (unknown name, or out of resources: errno tells which).
    explicit IconvDescriptor(const std::string &charset, Direction direction = Direction::ToWide);
    ~IconvDescriptor();
    IconvDescriptor(const IconvDescriptor &) = delete;
    IconvDescriptor &operator=(const IconvDescriptor &) = delete;

    bool valid() const { return descriptor_ != kInvalid; }
    iconv_t get() const { return descriptor_; }

    // Returns to the initial shift state, forgetting any partial input.
    void reset();

  private:
    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
    iconv_t descriptor_;
};

}  // namespace tavrel::charset
