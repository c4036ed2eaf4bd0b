// Reports the memory peak of one exchange of a large ASCII body (64 MiB unless a size in MiB is
// given): the process's peak resident set, and the resident set at the moment the client
// starts writing the body out, when the gathered bytes, the narrow copy and the wide copy all
// exist at once. A measurement to read, not a test: it asserts nothing.
//
// The scripted server runs in a child process, forked before any thread exists here, so the
// figures hold the client and the stand-in alone, not the server's copy of the body.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "inprocess/observed_client.h"
#include "process/scoped_environment.h"
#include "process/stdout_capture.h"
#include "server/scripted_server.h"

namespace {

using namespace tavrel::test;

constexpr double kMiB = 1024.0 * 1024.0;

// A "Vm...:  N kB" field of /proc/self/status, in bytes; 0 when absent.
size_t statusField(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return std::strtoull(line.c_str() + prefix.size(), nullptr, 10) * 1024;
        }
    }
    return 0;
}

// The resident anonymous mappings of at least 1 MiB ("[heap]" included), as "size/resident" in
// MiB: which blocks are alive at the moment it is read.
std::string largeMappings() {
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    std::string result;
    std::string name;
    size_t size = 0;
    while (std::getline(maps, line)) {
        if (line.find('-') != std::string::npos && line.find(':') > line.find(' ')) {
            const size_t path = line.find_first_of("/[");
            name = path == std::string::npos ? "anon" : line.substr(path);
        } else if (line.compare(0, 5, "Size:") == 0) {
            size = std::strtoull(line.c_str() + 5, nullptr, 10) * 1024;
        } else if (line.compare(0, 4, "Rss:") == 0) {
            const size_t rss = std::strtoull(line.c_str() + 4, nullptr, 10) * 1024;
            if (rss >= 1024 * 1024 && (name == "anon" || name == "[heap]")) {
                char entry[96];
                std::snprintf(entry, sizeof entry, "  %s %.1f/%.1f MiB\n", name.c_str(),
                              size / (1024.0 * 1024.0), rss / (1024.0 * 1024.0));
                result += entry;
            }
        }
    }
    return result;
}

// Starts the peak (VmHWM) afresh from the current resident set; false where not permitted.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Child: serves the body until the parent closes `stopFd`; reports its port on `portFd`.
[[noreturn]] void serve(size_t bodyBytes, int portFd, int stopFd) {
    {
        tavrel::test::ScriptedServer server;
        server.route("/big", tavrel::test::Reply::withLength(200, std::string(bodyBytes, 'a')));
        const uint16_t port = server.port();
        if (::write(portFd, &port, sizeof port) != sizeof port) {
            std::_Exit(1);
        }
        char ignored;
        while (::read(stopFd, &ignored, 1) > 0) {
        }
    }
    std::_Exit(0);
}

// Samples the resident set until stopped, keeping the largest value seen.
class ResidentSampler {
  public:
    ResidentSampler() : thread_([this] { run(); }) {}
    ~ResidentSampler() { stop(); }
    size_t stop() {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
        return largest_;
    }

  private:
    void run() {
        while (running_) {
            const size_t now = statusField("VmRSS");
            if (now > largest_) {
                largest_ = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::atomic<bool> running_{true};
    size_t largest_ = 0;  // the sampler thread's own until stop() has joined it
    std::thread thread_;
};

void printFigure(const char *what, size_t bytes, size_t baseline, size_t body) {
    std::printf("%-44s %9.1f MiB  (above baseline %7.1f MiB = %5.2f x body)\n", what, bytes / kMiB,
                (static_cast<double>(bytes) - baseline) / kMiB,
                (static_cast<double>(bytes) - baseline) / body);
}

}  // namespace

int main(int argc, char **argv) {
    const size_t bodyMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const size_t bodyBytes = bodyMiB * 1024 * 1024;

    int portPipe[2];
    int stopPipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(stopPipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::close(portPipe[0]);
        ::close(stopPipe[1]);
        serve(bodyBytes, portPipe[1], stopPipe[0]);
    }
    ::close(portPipe[1]);
    ::close(stopPipe[0]);
    uint16_t port = 0;
    if (::read(portPipe[0], &port, sizeof port) != sizeof port) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }

    ScopedEnvironment environment;
    environment.withoutProxies();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";

    const size_t baseline = statusField("VmRSS");
    const bool peakReset = resetPeak();
    size_t written = 0;
    size_t residentAtOutput = 0;
    size_t peakAtOutput = 0;
    size_t sampledPeak = 0;
    std::string mappingsAtOutput;
    struct mallinfo2 heapAtOutput {};
    bool completed = false;
    size_t totalSize = 0;
    size_t responseChars = 0;
    {
        CompletionSignal signal;
        ObservedClient client(signal);
        {
            // The first byte on standard output comes from the end-of-body step, after both
            // copies are made and before the gathered bytes are freed; the writer blocks on the
            // pipe meanwhile, so the figures read here are that step's.
            StdoutPipe console([&](const char *, size_t count) {
                if (written == 0) {
                    residentAtOutput = statusField("VmRSS");
                    peakAtOutput = statusField("VmHWM");
                    mappingsAtOutput = largeMappings();
                    heapAtOutput = mallinfo2();
                }
                written += count;
            });
            ResidentSampler sampler;
            client.start(url, 30000);
            completed = signal.wait(std::chrono::seconds(120));
            sampledPeak = sampler.stop();
            console.finish();
        }
        if (!completed) {
            std::fprintf(stderr, "no completion within 120 s\n");
            std::_Exit(1);  // the exchange still runs: the client must not be destroyed
        }
        totalSize = client.dwTotalSize;
        responseChars = client.responseText.size();
    }
    const size_t peakAfter = statusField("VmHWM");
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);

    ::close(stopPipe[1]);
    ::waitpid(child, nullptr, 0);

    std::printf("body %zu MiB: gathered %zu bytes, wide view %zu characters, console %zu bytes\n",
                bodyMiB, totalSize, responseChars, written);
    std::printf("data-model floor (body + narrow copy + 4-byte wide copy) = 6 x body = %.1f MiB\n",
                6.0 * bodyBytes / kMiB);
    std::printf("peak reset before the exchange: %s\n",
                peakReset ? "yes" : "no (VmHWM from start)");
    printFigure("baseline VmRSS before the exchange", baseline, baseline, bodyBytes);
    printFigure("VmRSS when the body is written out", residentAtOutput, baseline, bodyBytes);
    printFigure("VmHWM when the body is written out", peakAtOutput, baseline, bodyBytes);
    printFigure("largest sampled VmRSS", sampledPeak, baseline, bodyBytes);
    printFigure("VmHWM after the exchange", peakAfter, baseline, bodyBytes);
    printFigure("getrusage ru_maxrss", static_cast<size_t>(usage.ru_maxrss) * 1024, baseline,
                bodyBytes);
    std::printf(
        "malloc when the body is written out: in use %.1f MiB (of it mmapped %.1f MiB), "
        "free but held %.1f MiB\n",
        (heapAtOutput.uordblks + heapAtOutput.hblkhd) / kMiB, heapAtOutput.hblkhd / kMiB,
        heapAtOutput.fordblks / kMiB);
    std::printf("large anonymous mappings when the body is written out (size/resident):\n%s",
                mappingsAtOutput.c_str());
    return 0;
}
