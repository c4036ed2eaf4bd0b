#pragma once

namespace tavrel::charset {

enum class DecodeResult {
    Done,
    OutputFull,      // a storing output had no room for the next character
    OutOfResources,  // iconv could not be opened for lack of memory or descriptors
};

}  // namespace tavrel::charset
