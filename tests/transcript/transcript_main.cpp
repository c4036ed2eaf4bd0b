// tavrel-transcript GROUP [PORT]
//
// Runs a group of the transcript's call sequences against whichever platform it is linked
// with (the stand-in on POSIX, the system's WinHTTP on Windows) and prints one normalised line
// per notification or call result. Groups:
//   proxied   the exchanges with the transcript server, reached through http_proxy
//   refused   one exchange with 127.0.0.1:PORT, a port that refuses connections (no proxy)
//   local     call-order rules, WinHttpCrackUrl, MultiByteToWideChar (with the numbered code
//             pages' whole tables) and events
// Exit status: 0 when the group ran (whatever it printed), 2 on a usage error.
#include <cstdio>
#include <cwchar>
#include <string>

#include "sequences.h"
#include "tavrel/platform.h"

namespace tavrel::transcript {

void printLine(const std::string &sequence, const std::string &text) {
    std::printf("%s: %s\n", sequence.c_str(), text.c_str());
    std::fflush(stdout);
}

void printNote(const std::string &sequence, const std::string &text) {
    std::printf("# %s: %s\n", sequence.c_str(), text.c_str());
    std::fflush(stdout);
}

}  // namespace tavrel::transcript

namespace {

bool parsePort(const wchar_t *text, unsigned &port) {
    wchar_t *end = nullptr;
    const unsigned long value = std::wcstoul(text, &end, 10);
    if (end == text || *end != L'\0' || value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<unsigned>(value);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t **argv, wchar_t **) {
    using namespace tavrel::transcript;
    const std::wstring group = argc > 1 ? argv[1] : L"";
    unsigned port = 0;
    if (group == L"proxied" && argc == 2) {
        runProxiedExchanges();
    } else if (group == L"refused" && argc == 3 && parsePort(argv[2], port)) {
        runRefusedExchange(port);
    } else if (group == L"local" && argc == 2) {
        runCallRules();
        runCrackUrl();
        runCodePages();
        runCodePageTables();
        runEvents();
    } else {
        std::fprintf(stderr, "usage: tavrel-transcript proxied | refused PORT | local\n");
        return 2;
    }
    return 0;
}
