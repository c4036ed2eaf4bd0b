// The program short of memory: under address-space limits (RLIMIT_AS, set by the shell that
// starts it) from a little above what it needs to start up to comfortably enough, with a small
// and a large body, it exits with 0 and prints the body twice or a message of error 8
// (ERROR_NOT_ENOUGH_MEMORY): never nothing, never a crash. An engine thread that cannot be
// started for want of address space (each thread's stack larger than what is left) is error 8
// as well. Built only without sanitizers, whose shadow memory cannot live under such a limit.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e/console_scenario.h"
#include "e2e/outcome_text.h"

namespace tavrel::test {
namespace {

// Runs the program against a server answering `body`, under `limits` (ulimit commands).
ProcessResult runLimited(const std::string &limits, const std::string &body) {
    ScriptedServer server;
    server.route("/", Reply::withLength(200, body));
    ConsoleRun run;
    run.program = TAVREL_BINARY;
    run.httpProxy = server.proxyUrl();
    run.wrapper = {"/bin/sh", "-c", limits + " && exec \"$0\""};
    run.bound = std::chrono::seconds(60);
    return runConsoleProgram(run);
}

std::string addressSpaceKiB(size_t kib) {
    return "ulimit -v " + std::to_string(kib);
}

bool loaded(const ProcessResult &result) {
    return !(result.exitedWith(127) &&
             result.err.find("error while loading shared libraries") != std::string::npos);
}

// The least address space, in 256 KiB steps, in which the loader can start the program.
size_t startUpKiB() {
    static const size_t least = [] {
        size_t kib = 8 << 10;
        while (kib < (1 << 20) && !loaded(runLimited(addressSpaceKiB(kib), "x"))) {
            kib += 256;
        }
        return kib;
    }();
    return least;
}

bool reportsError8(const std::string &out) {
    return isTemplateMessage(out) && std::regex_search(out, std::regex("[Ee]rror 8($| |,)"));
}

std::string body(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        text[i] = i % 64 == 63 ? '\n' : static_cast<char>('a' + i * 7 % 26);
    }
    return text;
}

struct BodyCase {
    const char *name;
    size_t size;
};

class MemoryExhaustion : public testing::TestWithParam<BodyCase> {};

TEST_P(MemoryExhaustion, PrintsTheBodyOrError8AtEveryLimit) {
    const std::string expected = body(GetParam().size);
    const size_t startUp = startUpKiB();
    ASSERT_LT(startUp, size_t{1} << 20) << "the program does not start under 1 GiB";
    // From 2 MiB above what loading takes: closer, the libraries' own start (the C++ runtime's
    // emergency exception pool, GnuTLS's initialisation) fails before the program runs.
    const size_t stepsMiB[] = {2, 3, 4, 6, 8, 12, 16, 32, 64, 128, 512};
    for (const size_t mib : stepsMiB) {
        const size_t kib = startUp + (mib << 10);
        SCOPED_TRACE("ulimit -v " + std::to_string(kib) + " (" + std::to_string(mib) +
                     " MiB above start-up)");
        const ProcessResult result = runLimited(addressSpaceKiB(kib), expected);
        ASSERT_TRUE(result.exitedWith(0)) << result.describe() << "\nstderr: " << result.err;
        if (mib == 512) {
            EXPECT_TRUE(result.out == twice(expected))
                << "with room to spare: " << printable(result.out);
        } else {
            EXPECT_TRUE(result.out == twice(expected) || reportsError8(result.out))
                << printable(result.out);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, MemoryExhaustion,
                         testing::Values(BodyCase{"Small", 1000}, BodyCase{"Large", 4u << 20}),
                         [](const testing::TestParamInfo<BodyCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(MemoryExhaustion, EngineThreadThatCannotStartIsError8) {
    // Threads get stacks of RLIMIT_STACK: 4 GB of them cannot be mapped in 512 MiB.
    const size_t kib = startUpKiB() + (512 << 10);
    const ProcessResult result = runLimited("ulimit -s 4000000 && " + addressSpaceKiB(kib), "body");
    ASSERT_TRUE(result.exitedWith(0)) << result.describe() << "\nstderr: " << result.err;
    EXPECT_EQ(result.out, startFailureText("WinHttpSendRequest", 8));
}

}  // namespace
}  // namespace tavrel::test
