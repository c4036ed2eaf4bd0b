// tavrel-demo-server [--port-file PATH] [--serve N | --once]
//
// Serves one small page, with Content-Length, for any GET on 127.0.0.1 (an ephemeral port),
// whatever the target: tavrel reaches it as its HTTP proxy. Prints "listening on
// 127.0.0.1:PORT", writes PORT to PATH when asked, and runs until SIGTERM or SIGINT, or until
// N requests have been answered.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "demo_page.h"
#include "server/scripted_server.h"

namespace {

struct Options {
    std::string portFile;
    size_t serve = 0;  // 0: until a signal
};

bool parseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--once") {
            options.serve = 1;
        } else if (argument == "--port-file" && i + 1 < argc) {
            options.portFile = argv[++i];
        } else if (argument == "--serve" && i + 1 < argc) {
            char *end = nullptr;
            errno = 0;
            const unsigned long long count = std::strtoull(argv[++i], &end, 10);
            if (errno != 0 || *end != '\0' || count == 0 || argv[i][0] == '-') {
                return false;
            }
            options.serve = static_cast<size_t>(count);
        } else {
            return false;
        }
    }
    return true;
}

// Written to a temporary name and renamed, so that a reader never sees a partial number.
bool writePortFile(const std::string &path, uint16_t port) {
    const std::string temporary = path + ".tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fprintf(file, "%u\n", static_cast<unsigned>(port)) > 0;
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int run(const Options &options) {
    // Blocked before the server starts its threads (they inherit the mask), so that the signals
    // are only ever taken here, by sigtimedwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tavrel::test::ScriptedServer server;
    server.setFallback(tavrel::test::Reply::withLength(
        200, tavrel::demo::kDemoPage, {{"Content-Type", "text/html; charset=utf-8"}}));

    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    if (!options.portFile.empty() && !writePortFile(options.portFile, server.port())) {
        std::fprintf(stderr, "tavrel-demo-server: cannot write %s: %s\n", options.portFile.c_str(),
                     std::strerror(errno));
        return 1;
    }

    const timespec tick{0, 50 * 1000 * 1000};
    for (;;) {
        if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
            break;
        }
        if (options.serve != 0 && server.repliesPlayed() >= options.serve) {
            break;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: tavrel-demo-server [--port-file PATH] [--serve N | --once]\n");
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tavrel-demo-server: %s\n", error.what());
        return 1;
    }
}
