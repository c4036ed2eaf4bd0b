#include "random/charset_bodies.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace tavrel::test {

namespace {

using Random = std::mt19937_64;

size_t below(Random &random, size_t bound) {
    return bound == 0 ? 0 : static_cast<size_t>(random() % bound);
}

// Code points as UTF-32LE bytes, iconv's input here whatever the machine's byte order.
void appendUtf32(std::string &bytes, char32_t point) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>((point >> shift) & 0xFF));
    }
}

// An encoder from UTF-32LE into one character set, with the state that a stateful set keeps
// between the characters of one text.
class Encoder {
  public:
    explicit Encoder(const std::string &charset)
        : descriptor_(iconv_open(charset.c_str(), "UTF-32LE")) {}
    ~Encoder() {
        if (usable()) {
            iconv_close(descriptor_);
        }
    }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    bool usable() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

    // Whether the set has this character: encoded alone from the initial state.
    bool has(char32_t point) {
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        std::string in;
        appendUtf32(in, point);
        std::string out;
        const bool whole = encode(in, out);
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        return whole && !out.empty();
    }

    // Appends the encoding of `utf32` to `out`, in the state left by the text before it; a
    // character that iconv refuses after all is left out. False when any was left out.
    bool encode(const std::string &utf32, std::string &out) {
        bool whole = true;
        char *in = const_cast<char *>(utf32.data());
        size_t inLeft = utf32.size();
        char buffer[4096];
        while (inLeft > 0) {
            char *to = buffer;
            size_t toLeft = sizeof buffer;
            const size_t result = iconv(descriptor_, &in, &inLeft, &to, &toLeft);
            const int error = errno;
            out.append(buffer, sizeof buffer - toLeft);
            if (result == static_cast<size_t>(-1) && error != E2BIG) {
                whole = false;
                const size_t skip = inLeft < 4 ? inLeft : 4;
                in += skip;
                inLeft -= skip;
            }
        }
        return whole;
    }

    // Appends the shift back to the initial state.
    void finish(std::string &out) {
        char buffer[256];
        char *to = buffer;
        size_t toLeft = sizeof buffer;
        iconv(descriptor_, nullptr, nullptr, &to, &toLeft);
        out.append(buffer, sizeof buffer - toLeft);
    }

  private:
    iconv_t descriptor_;
};

// Characters to offer each set: ASCII, and samples of the scripts that the world's sets carry
// (Latin, Greek, Cyrillic, Hebrew, Arabic, Thai, Tamil, Devanagari, Vietnamese, combining
// marks, punctuation and currency, kana, CJK ideographs, Hangul, half- and full-width forms,
// private use, and characters beyond U+FFFF).
std::vector<char32_t> candidates() {
    std::vector<char32_t> points = {U'\t', U'\r'};
    auto range = [&points](char32_t first, char32_t last, char32_t step = 1) {
        for (char32_t point = first; point <= last; point += step) {
            points.push_back(point);
        }
    };
    range(0x20, 0x7E);
    range(0x80, 0x9F, 5);
    range(0xA0, 0x17F);
    range(0x391, 0x3C9);
    range(0x400, 0x45F);
    range(0x5B0, 0x5EA);
    range(0x60C, 0x64A);
    range(0xE01, 0xE3A);
    range(0xB82, 0xBCD);
    range(0x905, 0x939);
    range(0x1EA0, 0x1EF9);
    range(0x300, 0x36F, 3);
    range(0x2010, 0x2044);
    range(0x20A0, 0x20BF);
    range(0x2460, 0x24FF, 7);
    range(0x3000, 0x303F);
    range(0x3041, 0x3096);
    range(0x30A1, 0x30FA);
    range(0x4E00, 0x9FA5, 61);
    range(0xAC00, 0xD7A3, 113);
    range(0xE000, 0xE0FF, 17);
    range(0xFF01, 0xFF9F);
    range(0x1F600, 0x1F64F, 3);
    range(0x20000, 0x2A6D6, 1201);
    return points;
}

std::string asciiText(Random &random, size_t size) {
    std::string text;
    while (text.size() < size) {
        text.push_back(below(random, 40) == 0 ? '\n' : static_cast<char>(0x20 + below(random, 95)));
    }
    return text;
}

std::string rawBytes(Random &random, size_t size) {
    std::string bytes(size, '\0');
    for (char &byte : bytes) {
        byte = static_cast<char>(1 + below(random, 255));
    }
    return bytes;
}

// Lines of characters that the set has: mostly ASCII in some texts, mostly other scripts in
// others, encoded with one descriptor so that shifts come where the set needs them.
std::string encodedText(const std::string &charset, Random &random, size_t size) {
    Encoder encoder(charset);
    std::vector<char32_t> ascii;
    std::vector<char32_t> others;
    if (encoder.usable()) {
        for (char32_t point : candidates()) {
            if (encoder.has(point)) {
                (point < 0x80 ? ascii : others).push_back(point);
            }
        }
    }
    const bool lineFeeds = encoder.usable() && encoder.has(U'\n');
    if (ascii.empty() && others.empty()) {
        return asciiText(random, size);
    }
    const size_t otherShare = others.empty() ? 0 : below(random, 11);  // in tenths
    const size_t lineLength = 1 + below(random, 120);
    std::string bytes;
    while (bytes.size() < size) {
        std::string utf32;
        const size_t batch = std::min<size_t>(1024, size - bytes.size());
        for (size_t i = 0; i < batch; ++i) {
            char32_t point;
            if (lineFeeds && below(random, lineLength) == 0) {
                point = U'\n';
            } else if (ascii.empty() || below(random, 10) < otherShare) {
                point = others[below(random, others.size())];
            } else {
                point = ascii[below(random, ascii.size())];
            }
            appendUtf32(utf32, point);
        }
        encoder.encode(utf32, bytes);
    }
    encoder.finish(bytes);
    return bytes;
}

std::string withZeroBytes(const std::string &charset, Random &random, size_t size) {
    std::string bytes =
        below(random, 3) == 0 ? rawBytes(random, size) : encodedText(charset, random, size);
    const size_t zeros = 1 + below(random, 4);
    for (size_t i = 0; i < zeros; ++i) {
        const size_t at = below(random, 4) == 0 ? below(random, 4) : below(random, bytes.size());
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), '\0');
    }
    return bytes;
}

const char *const kShiftTokens[] = {
    "\x1b$B",  "\x1b$@",  "\x1b(B",   "\x1b(J",   "\x1b(I",       "\x1b$A",  "\x1b$)A",
    "\x1b$)C", "\x1b$)G", "\x1b$*H",  "\x1b$+I",  "\x1b$(D",      "\x1b$(O", "\x1b$(Q",
    "\x1b.A",  "\x1b.F",  "\x1bN",    "\x1bO",    "\x1b",         "\x1b$",   "\x1b(",
    "\x0e",    "\x0f",    "\x8e",     "\x8f",     "~{",           "~}",      "~~",
    "+",       "+-",      "\xfe\xff", "\xff\xfe", "\xef\xbb\xbf",
};

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string tokenSoup(Random &random, size_t size) {
    // The mean distance between line feeds: a few bytes, a line, or tens of kilobytes.
    static const size_t kLineGaps[] = {8, 80, 2000, 48 * 1024};
    const size_t lineGap = kLineGaps[below(random, 4)];
    size_t nextLineFeed = below(random, 2 * lineGap);
    std::string bytes;
    while (bytes.size() < size) {
        if (bytes.size() >= nextLineFeed) {
            bytes += below(random, 4) == 0 ? "\r\n" : "\n";
            nextLineFeed = bytes.size() + 1 + below(random, 2 * lineGap);
            continue;
        }
        switch (below(random, 6)) {
            case 0:
            case 1:
                bytes += kShiftTokens[below(random, sizeof kShiftTokens / sizeof *kShiftTokens)];
                break;
            case 2: {  // a base64 run, as UTF-7 shifts it in, ended by '-' or not
                bytes += '+';
                const size_t run = 1 + below(random, 12);
                for (size_t i = 0; i < run; ++i) {
                    bytes += kBase64[below(random, 64)];
                }
                if (below(random, 2) == 0) {
                    bytes += '-';
                }
                break;
            }
            case 3: {  // letters and digits, which the shifted sets read as double bytes
                const size_t run = 1 + below(random, 16);
                for (size_t i = 0; i < run; ++i) {
                    bytes += static_cast<char>(0x21 + below(random, 94));
                }
                break;
            }
            case 4:
                bytes += static_cast<char>(0x80 + below(random, 128));
                break;
            default:
                bytes += below(random, 2) == 0 ? "+AAA-" : "+AGE";
                break;
        }
    }
    if (below(random, 2) == 0) {
        bytes += '\n';
        const size_t shifts = 1 + below(random, 2);
        for (size_t i = 0; i < shifts; ++i) {
            bytes += kShiftTokens[below(random, sizeof kShiftTokens / sizeof *kShiftTokens)];
        }
    }
    return bytes;
}

}  // namespace

const char *shapeName(BodyShape shape) {
    switch (shape) {
        case BodyShape::RawBytes:
            return "raw bytes";
        case BodyShape::ZeroBytes:
            return "zero bytes";
        case BodyShape::EncodedText:
            return "encoded text";
        case BodyShape::TokenSoup:
            return "token soup";
    }
    return "?";
}

std::string charsetBody(BodyShape shape, const std::string &charset, size_t size, uint64_t seed) {
    Random random(seed);
    switch (shape) {
        case BodyShape::RawBytes:
            return rawBytes(random, size);
        case BodyShape::ZeroBytes:
            return withZeroBytes(charset, random, size);
        case BodyShape::EncodedText:
            return encodedText(charset, random, size);
        case BodyShape::TokenSoup:
            return tokenSoup(random, size);
    }
    return std::string();
}

}  // namespace tavrel::test
