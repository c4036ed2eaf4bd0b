// Multi-byte and stateful character sets, decoded by iconv. A byte iconv rejects becomes the
// code page's character for it (U+FFFD unless the code page's rules say otherwise) and is
// skipped, together with the byte after it where the code page's lead byte takes that along; a
// sequence cut short by the end of the input becomes one default character.
//
// Where the set's plain bytes allow it, runs of them between the pieces that iconv decodes take
// the fast path. That is only sound at a character boundary: in Shift_JIS or GBK a trail byte
// can be below 0x80. iconv itself keeps the boundaries: it only ever stops after a whole
// character, and a piece that ends inside one (EINVAL) is extended until the character is whole.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "charset/charset.h"
#include "charset/decode_result.h"
#include "charset/iconv_descriptor.h"
#include "charset/plain_run.h"

namespace tavrel::charset {

namespace iconv_detail {

// Plain runs shorter than this stay inside iconv's pieces: switching costs more than it saves.
constexpr size_t kMinimumPlainRun = 16;
// How far a piece that ends inside a character is extended each time (no character set that
// iconv knows has longer characters).
constexpr size_t kPieceExtension = 16;

// Emits what the descriptor still holds (a character kept back to see whether a combining mark
// follows) and returns it to the initial state.
template <class Output>
bool flush(iconv_t descriptor, Output &out) {
    for (;;) {
        size_t room;
        wchar_t *window = out.window(&room);
        char *outPointer = reinterpret_cast<char *>(window);
        size_t outLeft = room * sizeof(wchar_t);
        const size_t result = iconv(descriptor, nullptr, nullptr, &outPointer, &outLeft);
        const int error = errno;
        out.advance(room - outLeft / sizeof(wchar_t));
        if (result != static_cast<size_t>(-1) || error != E2BIG) {
            return true;
        }
        if (Output::kStores) {
            return false;
        }
    }
}

// Decodes s[*position, end) and extends `end` (up to n) while the piece ends inside a
// character. On return *position is at a character boundary.
//
// A counting output gets input in chunks no longer than its window, so that iconv rarely fills
// the window: a full output makes a multi-step iconv conversion redo work.
template <class Output>
bool decodePiece(const Charset &charset, iconv_t descriptor, const uint8_t *s, size_t *position,
                 size_t end, size_t n, Output &out) {
    while (*position < end) {
        // A full output still goes on: the rest of the input may be only shift sequences,
        // which produce no character, and a buffer of the probed size must then suffice.
        // iconv reports E2BIG as soon as a character needs room.
        size_t room;
        wchar_t *window = out.window(&room);
        const size_t chunkEnd = Output::kStores ? end : std::min(end, *position + room);
        // iconv takes a non-const input pointer but does not write through it.
        char *in = const_cast<char *>(reinterpret_cast<const char *>(s + *position));
        size_t inLeft = chunkEnd - *position;
        char *outPointer = reinterpret_cast<char *>(window);
        size_t outLeft = room * sizeof(wchar_t);
        const size_t result = iconv(descriptor, &in, &inLeft, &outPointer, &outLeft);
        const int error = errno;
        out.advance(room - outLeft / sizeof(wchar_t));
        *position = chunkEnd - inLeft;
        if (result != static_cast<size_t>(-1)) {
            continue;
        }
        if (error == E2BIG) {
            if (Output::kStores) {
                return false;
            }
        } else if (error == EINVAL && chunkEnd < end) {
            // The next chunk starts with the incomplete character.
        } else if (error == EINVAL && end < n) {
            end = std::min(n, end + kPieceExtension);
        } else if (error == EINVAL) {
            if (!out.put(charset.cutShort)) {
                return false;
            }
            *position = n;
        } else {
            if (charset.flushBeforeRejected && !flush(descriptor, out)) {
                return false;
            }
            const uint8_t byte = s[*position];
            if (!out.put(charset.rejectedByte[byte])) {
                return false;
            }
            // iconv rejects a lead byte only once it has seen the byte after it, so that byte
            // lies inside the piece.
            const bool takesNext =
                charset.takesNextByte[byte] && *position + 1 < end && s[*position + 1] != 0;
            *position += takesNext ? 2 : 1;
        }
    }
    return flush(descriptor, out);
}

}  // namespace iconv_detail

template <class Output>
DecodeResult decodeWithIconv(const Charset &charset, const uint8_t *s, size_t n, Output &out) {
    IconvDescriptor descriptor(charset.name);
    if (!descriptor.valid()) {
        return DecodeResult::OutOfResources;
    }
    size_t position = 0;
    while (position < n) {
        position += widenPlainRun(s + position, n - position, charset.plain, out);
        if (position == n) {
            break;
        }
        const size_t end = charset.plain.enabled ? findPlainRun(s, position + 1, n, charset.plain,
                                                                iconv_detail::kMinimumPlainRun)
                                                 : n;
        if (!iconv_detail::decodePiece(charset, descriptor.get(), s, &position, end, n, out)) {
            return DecodeResult::OutputFull;
        }
    }
    return DecodeResult::Done;
}

}  // namespace tavrel::charset
