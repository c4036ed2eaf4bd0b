// tavrel-transcript-server --port-file PATH
//
// The transcript's peer: the test server with a route for each proxied sequence, on 127.0.0.1
// (an ephemeral port), and a second loopback port that is bound but never listens, so that a
// connection to it is refused. Writes "SERVER_PORT REFUSED_PORT" to PATH once both are ready
// and serves until SIGTERM or SIGINT.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "network/loopback_ports.h"
#include "server/scripted_server.h"
#include "transcript_routes.h"

namespace {

// Written to a temporary name and renamed, so that a reader never sees a partial line.
bool writePortFile(const std::string &path, unsigned serverPort, unsigned refusedPort) {
    const std::string temporary = path + ".tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fprintf(file, "%u %u\n", serverPort, refusedPort) > 0;
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int run(const std::string &portFile) {
    // Blocked before the server starts its threads (they inherit the mask), so that the signals
    // are only ever taken here, by sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tavrel::test::ClosedPort refused;
    tavrel::test::ScriptedServer server;
    tavrel::transcript::routeTranscriptSequences(server);
    if (refused.port() == 0 || !writePortFile(portFile, server.port(), refused.port())) {
        std::fprintf(stderr, "tavrel-transcript-server: cannot set up: %s\n", std::strerror(errno));
        return 1;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 || std::string(argv[1]) != "--port-file") {
        std::fprintf(stderr, "usage: tavrel-transcript-server --port-file PATH\n");
        return 2;
    }
    try {
        return run(argv[2]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tavrel-transcript-server: %s\n", error.what());
        return 1;
    }
}
