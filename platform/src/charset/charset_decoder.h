// Decodes bytes of a described character set into an output (see wide_output.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "charset/byte_table_decoder.h"
#include "charset/charset.h"
#include "charset/decode_result.h"
#include "charset/iconv_decoder.h"
#include "charset/utf8_decoder.h"

namespace tavrel::charset {

template <class Output>
DecodeResult decodeCharset(const Charset &charset, const uint8_t *s, size_t n, Output &out) {
    switch (charset.kind) {
        case CharsetKind::Utf8:
            return decodeUtf8(s, n, out);
        case CharsetKind::ByteTable:
            return decodeByteTable(charset, s, n, out);
        case CharsetKind::Iconv:
            break;
    }
    return decodeWithIconv(charset, s, n, out);
}

}  // namespace tavrel::charset
