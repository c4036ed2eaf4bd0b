/*
 * Opens an iconv conversion to or from wide text at construction, and closes or resets it only if
 * that opening succeeded.
 */
#include "charset/iconv_descriptor.h"

namespace tavrel::charset {

namespace {
static_assert(sizeof(wchar_t) == 4, "the stand-in's WCHAR is UTF-32");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
// The byte order is spelled out because plain "UTF-32" lets iconv put a byte order mark before the
// text.
constexpr const char *kWideCharset = "UTF-32BE";
#else
constexpr const char *kWideCharset = "UTF-32LE";
#endif
}  // namespace

// iconv_open takes the target charset first, then the source.
IconvDescriptor::IconvDescriptor(const std::string &charset, Direction direction)
    : descriptor_(direction == Direction::ToWide ? iconv_open(kWideCharset, charset.c_str())
                                                 : iconv_open(charset.c_str(), kWideCharset)) {}

IconvDescriptor::~IconvDescriptor() {
    if (valid()) {
        iconv_close(descriptor_);
    }
}

void IconvDescriptor::reset() {
    if (valid()) {
        // With no output buffer, the shift sequence back to the initial state is dropped, not
        // written.
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace tavrel::charset
