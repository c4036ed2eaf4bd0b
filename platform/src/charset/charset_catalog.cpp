#include "charset/charset_catalog.h"

#include <cerrno>
#include <new>

#include "charset/charset_name.h"
#include "charset/code_page_rules.h"
#include "charset/iconv_descriptor.h"

namespace tavrel::charset {

namespace {

enum class ByteOutcome {
    OneCharacter,  // the byte alone is exactly one character
    Invalid,       // iconv rejects the byte
    Other,         // part of a longer sequence, a shift code, or a buffered character
};

// Decodes the single byte `value` from the initial state. Without `flush`, a byte that only
// starts a sequence or waits for a combining mark shows up as Other; with it, a character held
// back for a combining mark is emitted.
ByteOutcome decodeByteAlone(IconvDescriptor &descriptor, unsigned value, bool flush,
                            wchar_t *character) {
    descriptor.reset();
    char byte = static_cast<char>(value);
    char *in = &byte;
    size_t inLeft = 1;
    wchar_t out[4];
    char *outPointer = reinterpret_cast<char *>(out);
    size_t outLeft = sizeof out;
    size_t result = iconv(descriptor.get(), &in, &inLeft, &outPointer, &outLeft);
    if (result == static_cast<size_t>(-1)) {
        const size_t produced = (sizeof out - outLeft) / sizeof(wchar_t);
        return errno == EILSEQ && produced == 0 ? ByteOutcome::Invalid : ByteOutcome::Other;
    }
    if (flush) {
        result = iconv(descriptor.get(), nullptr, nullptr, &outPointer, &outLeft);
    }
    const size_t produced = (sizeof out - outLeft) / sizeof(wchar_t);
    if (result == static_cast<size_t>(-1) || inLeft != 0 || produced != 1) {
        return ByteOutcome::Other;
    }
    *character = out[0];
    return ByteOutcome::OneCharacter;
}

// Plain bytes from the decoding of each byte below 0x80 (the first 128 entries);
// `requireAllDecodable` disables the fast path unless every such byte is a character by itself (the
// test for statelessness in a multi-byte set).
PlainBytes plainBytesFrom(const ByteOutcome *outcomes, const wchar_t *characters,
                          bool requireAllDecodable) {
    PlainBytes plain;
    for (unsigned b = 0; b < 128; ++b) {
        if (outcomes[b] == ByteOutcome::OneCharacter && characters[b] == static_cast<wchar_t>(b)) {
            continue;
        }
        if ((requireAllDecodable && outcomes[b] != ByteOutcome::OneCharacter) ||
            plain.exceptionCount == PlainBytes::kMaxExceptions) {
            return PlainBytes();
        }
        plain.exceptions[plain.exceptionCount++] = static_cast<uint8_t>(b);
    }
    plain.enabled = true;
    for (unsigned b = 0; b < 128; ++b) {
        plain.isPlain[b] = true;
    }
    for (int e = 0; e < plain.exceptionCount; ++e) {
        plain.isPlain[plain.exceptions[e]] = false;
    }
    return plain;
}

// True when every byte alone, with the descriptor flushed after it, is one character or
// invalid: the set's only state is a character held back for a combining mark.
bool onlyHoldsCharactersBack(IconvDescriptor &descriptor) {
    wchar_t character;
    for (unsigned b = 0; b < 256; ++b) {
        if (decodeByteAlone(descriptor, b, true, &character) == ByteOutcome::Other) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<const Charset> describe(UINT codePage, const std::string &name) {
    auto charset = std::make_shared<Charset>();
    charset->name = name;
    if (isUtf8Name(name)) {
        charset->kind = CharsetKind::Utf8;
        charset->plain = PlainBytes::ascii();
        return charset;
    }
    IconvDescriptor descriptor(name);
    if (!descriptor.valid()) {
        if (errno == EINVAL) {
            return nullptr;  // iconv does not know the name
        }
        throw std::bad_alloc();  // out of descriptors or memory: worth trying again later
    }
    // A numbered code page's table gives each byte its character whatever follows, so a set
    // that holds a character back for a combining mark is taken byte by byte there; CP_ACP is
    // the set as glibc decodes it, marks composed.
    const bool byteByByte = codePage != CP_ACP;
    ByteOutcome outcomes[256];
    wchar_t characters[256] = {};
    bool singleByte = true;
    for (unsigned b = 0; b < 256; ++b) {
        outcomes[b] = decodeByteAlone(descriptor, b, byteByByte, &characters[b]);
        singleByte = singleByte && outcomes[b] != ByteOutcome::Other;
    }
    const CodePageRules rules = codePageRules(codePage);
    if (singleByte) {
        charset->kind = CharsetKind::ByteTable;
        for (unsigned b = 0; b < 256; ++b) {
            const wchar_t glibcCharacter =
                outcomes[b] == ByteOutcome::OneCharacter ? characters[b] : rules.defaultCharacter;
            charset->byteTable[b] = rules.byteCharacter[b].value_or(glibcCharacter);
            // The table is what each byte gives alone, and the plain bytes follow from it.
            outcomes[b] = ByteOutcome::OneCharacter;
            characters[b] = charset->byteTable[b];
        }
        charset->plain = plainBytesFrom(outcomes, characters, false);
    } else {
        charset->kind = CharsetKind::Iconv;
        charset->plain = plainBytesFrom(outcomes, characters, true);
        for (unsigned b = 0; b < 256; ++b) {
            charset->rejectedByte[b] = rules.byteCharacter[b].value_or(rules.defaultCharacter);
            charset->takesNextByte[b] =
                rules.leadByteTakesNextByte && outcomes[b] == ByteOutcome::Other;
        }
        charset->cutShort = rules.defaultCharacter;
        charset->flushBeforeRejected = onlyHoldsCharactersBack(descriptor);
    }
    return charset;
}

}  // namespace

PlainBytes PlainBytes::ascii() {
    PlainBytes plain;
    plain.enabled = true;
    for (unsigned b = 0; b < 128; ++b) {
        plain.isPlain[b] = true;
    }
    return plain;
}

CharsetCatalog &CharsetCatalog::instance() {
    static CharsetCatalog *const catalog = new CharsetCatalog();
    return *catalog;
}

std::shared_ptr<const Charset> CharsetCatalog::find(UINT codePage, const std::string &name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Key key(codePage, name);
    auto found = known_.find(key);
    if (found != known_.end()) {
        return found->second;
    }
    std::shared_ptr<const Charset> charset = describe(codePage, name);
    // Unknown names are remembered too (as null): the environment rarely changes.
    known_.emplace(key, charset);
    return charset;
}

}  // namespace tavrel::charset
