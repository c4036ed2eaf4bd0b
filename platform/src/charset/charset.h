// What the converter knows about a character set: how to decode it, and which bytes it may copy
// straight through.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavrel::charset {

// The "plain" bytes of a character set: bytes below 0x80 that, at a character boundary, stand
// for the code point of the same value. Runs of them are widened without a decoder. A set is
// described by its few exceptions so that the fast path can test 16 bytes at once.
struct PlainBytes {
    static constexpr int kMaxExceptions = 4;

    // False when the fast path must not be used at all (stateful sets such as ISO-2022-JP,
    // where a byte below 0x80 can change the meaning of the bytes after it).
    bool enabled = false;
    int exceptionCount = 0;
    uint8_t exceptions[kMaxExceptions] = {};
    // isPlain[b] for every byte value; all false when not enabled.
    std::array<bool, 256> isPlain = {};

    // Plain bytes for a set in which every byte below 0x80 is itself (ASCII, UTF-8).
    static PlainBytes ascii();
};

enum class CharsetKind {
    Utf8,       // decoded by our own UTF-8 decoder
    ByteTable,  // one byte, one character: decoded through `byteTable`
    Iconv,      // anything else: decoded by iconv
};

struct Charset {
    CharsetKind kind = CharsetKind::Iconv;
    std::string name;  // the name iconv knows it by
    PlainBytes plain;
    // ByteTable only: the character of each byte, the code page's own where it has one (see
    // code_page_rules.h).
    std::array<wchar_t, 256> byteTable = {};
    // Iconv only: the character for each byte that iconv rejects where a character starts.
    std::array<wchar_t, 256> rejectedByte = {};
    // Iconv only: the character for a sequence cut short by the end of the input.
    wchar_t cutShort = 0xFFFD;
    // Iconv only: the lead bytes that, where iconv rejects them, take the byte after them along
    // into the one character that stands for the pair, unless that byte is zero.
    std::array<bool, 256> takesNextByte = {};
    // Iconv only: true when the only state of the set is a character held back to see whether
    // a combining mark follows (every byte, with the descriptor flushed after it, is one
    // character or invalid). That character is emitted before what stands for a rejected byte,
    // so the text keeps its order.
    bool flushBeforeRejected = false;
};

}  // namespace tavrel::charset
