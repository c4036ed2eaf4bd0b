#include "charset/charset_name.h"

#include <cctype>
#include <cstdlib>

namespace tavrel::charset {

namespace {

struct CodePageName {
    UINT codePage;
    const char *charset;
};

// The numbered code pages the stand-in gives as the platform does, every byte and byte pair:
// glibc's set with the code page's rules on top (code_page_rules.h). Any other number is
// refused as a code page the platform does not have. Among them are the double-byte 936, 949
// and 950, whose user-defined areas the platform maps to private-use characters and glibc
// leaves undefined; 20932, another table than glibc's EUC-JP; and 50220, 51932, 51936, 51949
// and 54936, which Wine, the platform the transcript compares with, refuses: nothing holds the
// stand-in to the platform's tables there.
constexpr CodePageName kCodePages[] = {
    {437, "CP437"},         {850, "CP850"},        {852, "CP852"},        {866, "CP866"},
    {874, "CP874"},         {932, "CP932"},        {1250, "CP1250"},      {1251, "CP1251"},
    {1252, "CP1252"},       {1253, "CP1253"},      {1254, "CP1254"},      {1255, "CP1255"},
    {1256, "CP1256"},       {1257, "CP1257"},      {1258, "CP1258"},      {20127, "ASCII"},
    {20866, "KOI8-R"},      {21866, "KOI8-U"},     {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"}, {CP_UTF8, "UTF-8"},
};

const char *firstSetVariable() {
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return nullptr;
}

}  // namespace

std::string ansiCharsetName() {
    const std::string utf8 = "UTF-8";
    const char *locale = firstSetVariable();
    if (locale == nullptr) {
        return utf8;
    }
    std::string value = locale;
    const size_t dot = value.find('.');
    if (dot == std::string::npos) {
        return utf8;
    }
    std::string charset = value.substr(dot + 1, value.find('@', dot + 1) - (dot + 1));
    return charset.empty() ? utf8 : charset;
}

std::string charsetNameForCodePage(UINT codePage) {
    if (codePage == CP_ACP) {
        return ansiCharsetName();
    }
    for (const CodePageName &entry : kCodePages) {
        if (entry.codePage == codePage) {
            return entry.charset;
        }
    }
    return std::string();
}

std::string comparableCharsetName(const std::string &charset) {
    std::string letters;
    for (char c : charset) {
        if (c != '-' && c != '_') {
            letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return letters;
}

bool isUtf8Name(const std::string &charset) {
    return comparableCharsetName(charset) == "UTF8";
}

}  // namespace tavrel::charset
