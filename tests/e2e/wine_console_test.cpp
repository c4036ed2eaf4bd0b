// The Windows build of the program (tavrel.exe, cross-built with MinGW) run under Wine, on
// Wine's own WinHTTP and kernel32, against the same rows as the Linux program's console and
// hostile-peer tests. Wine's WinHTTP takes the default proxy from http_proxy, so the scripted
// server on loopback serves it as it serves the Linux build.
//
// On Windows the C runtime writes standard output in text mode, so every LF the program prints
// reaches the console as CR LF: each row expects its text that way. Rows where Wine departs
// from the documented platform behaviour are listed in wine_differences.h.
//
// The same rows run against the x64 and the x86 build, each under its own name (x64/...,
// x86/...): TAVREL_WINDOWS_ARCH says which build a row runs (x64 when it is not set), the
// 32-bit one on Wine's wine32. Both share the known differences: they are Wine's WinHTTP's.
//
// Needs WINEPREFIX (a prefix of the caller's) and, so that no Wine helper process holds the
// test's streams, a wineserver already running for it; the program's output goes to files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core_scenarios.h"
#include "failed_output_scenarios.h"
#include "hostile_scenarios.h"
#include "wine/lost_wine_server.h"
#include "wine_differences.h"

namespace tavrel::test {
namespace {

// A Windows build's programs, as the wine preset names them.
struct WindowsBuild {
    std::string arch;
    std::string program;             // tavrel.exe
    std::string smallMemoryProgram;  // tavrel_small_memory.exe
    std::string oneHoleProgram;      // tavrel_one_hole.exe
    std::string heapAloneProgram;    // tavrel_heap_alone.exe
};

const WindowsBuild &buildUnderTest() {
    static const WindowsBuild builds[] = {
        {"x64", TAVREL_WINDOWS_X64_PROGRAM, TAVREL_WINDOWS_X64_SMALL_MEMORY_PROGRAM,
         TAVREL_WINDOWS_X64_ONE_HOLE_PROGRAM, TAVREL_WINDOWS_X64_HEAP_ALONE_PROGRAM},
        {"x86", TAVREL_WINDOWS_X86_PROGRAM, TAVREL_WINDOWS_X86_SMALL_MEMORY_PROGRAM,
         TAVREL_WINDOWS_X86_ONE_HOLE_PROGRAM, TAVREL_WINDOWS_X86_HEAP_ALONE_PROGRAM},
    };
    const char *arch = std::getenv("TAVREL_WINDOWS_ARCH");
    const std::string wanted = arch != nullptr ? arch : "x64";
    for (const WindowsBuild &build : builds) {
        if (build.arch == wanted)
            return build;
    }
    ADD_FAILURE() << "TAVREL_WINDOWS_ARCH is " << wanted << ": x64 or x86";
    return builds[0];
}

// The program of the build under test, or a failure when the preset gave none.
std::string windowsProgram(const std::string WindowsBuild::*which) {
    const WindowsBuild &build = buildUnderTest();
    const std::string &program = build.*which;
    EXPECT_FALSE(program.empty()) << "no " << build.arch
                                  << " program configured (the wine preset names both)";
    return program;
}

// What a text-mode console makes of the bytes the program writes.
std::string onWindowsConsole(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::vector<std::string> onWindowsConsole(const std::vector<std::string> &texts) {
    std::vector<std::string> out;
    for (const std::string &text : texts)
        out.push_back(onWindowsConsole(text));
    return out;
}

ProcessResult runUnderWine(const ConsoleScenario &documented) {
    EXPECT_NE(std::getenv("WINEPREFIX"), nullptr)
        << "set WINEPREFIX to a prefix of your own and start its wineserver "
           "(scripts/test.sh's wine stage does both)";
    ConsoleScenario scenario = documented;
    scenario.outputs = onWindowsConsole(documented.outputs);
    const WineDifference *difference = findWineDifference(documented.name);
    if (difference != nullptr) {
        for (const std::string &output : onWindowsConsole(difference->wineOutputs))
            scenario.outputs.push_back(output);
        if (difference->waitsOnUntil.count() != 0) {
            scenario.bound = difference->waitsOnUntil;
            scenario.mayOutlastBound = true;
        }
    }
    ProcessResult result = runConsoleScenario(
        scenario, windowsProgram(&WindowsBuild::program), {TAVREL_WINE}, Capture::Files,
        wineServerLostBeforeAnyOutput, wineServerLostAfterSuccess);
    if (difference != nullptr) {
        const std::vector<std::string> expected = onWindowsConsole(documented.outputs);
        const bool asDocumented = !result.timedOut && std::find(expected.begin(), expected.end(),
                                                                result.out) != expected.end();
        std::cout << "[ known Wine difference ] " << documented.name << ": " << difference->reason
                  << " (this run on " << buildUnderTest().arch << ": "
                  << (asDocumented ? "as documented" : "Wine's outcome") << ")" << std::endl;
    }
    EXPECT_EQ(result.out.find("secret"), std::string::npos);
    return result;
}

class WineConsole : public testing::TestWithParam<ConsoleScenario> {};

TEST_P(WineConsole, PrintsTheWindowsConsoleText) {
    runUnderWine(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Core, WineConsole, testing::ValuesIn(coreScenarios()), ScenarioName());
INSTANTIATE_TEST_SUITE_P(Hostile, WineConsole, testing::ValuesIn(hostileScenarios()),
                         ScenarioName());

TEST(WineConsoleRequest, SendsPlainGetInAbsoluteFormThroughTheProxy) {
    runUnderWine(requestOnTheWireScenario());
}

// Standard output that cannot be written: the same line, in text mode. Wine ignores SIGPIPE, so
// a reader that went away is always a failed write there, which must stay silent too.
class WineFailedOutput : public testing::TestWithParam<FailedOutputRow> {};

TEST_P(WineFailedOutput, ToldOnceOnStandardErrorWithStatusZero) {
    runFailedOutputRow(GetParam(), windowsProgram(&WindowsBuild::program), {TAVREL_WINE}, "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Console, WineFailedOutput, testing::ValuesIn(failedOutputRows()),
                         FailedOutputRowName());

// A test build of tavrel.exe whose allocator has only four slots of 1 MiB for large blocks and
// a heap that refuses them (tests/support/windows_allocator/small_process_memory.cpp): a body
// that fits is printed from blocks of the slots alone; a larger one runs out of memory while it
// is gathered, and the failed allocation reaches the client as any exhaustion does.
std::string smallMemoryBody(size_t bytes) {
    std::string body(bytes, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i * 11 % 26);
    return body;
}

std::vector<ConsoleScenario> smallMemoryScenarios() {
    std::vector<ConsoleScenario> rows;
    const std::string fits = smallMemoryBody(400u << 10);
    rows.push_back(
        ConsoleScenario{"BodyThatFitsPrintedTwice",
                        [fits](ScriptedServer &s) { s.route("/", Reply::withLength(200, fits)); },
                        {twice(fits)}});
    const std::string tooLarge = smallMemoryBody(2u << 20);
    rows.push_back(ConsoleScenario{
        "ExhaustionWhileGatheringReportsError8",
        [tooLarge](ScriptedServer &s) { s.route("/", Reply::withLength(200, tooLarge)); },
        {"WinHttpReadData: Error 8 encountered."}});
    return rows;
}

class WineConsoleSmallMemory : public testing::TestWithParam<ConsoleScenario> {};

TEST_P(WineConsoleSmallMemory, ReachesTheClientThroughTheAllocator) {
    runConsoleScenario(GetParam(), windowsProgram(&WindowsBuild::smallMemoryProgram), {TAVREL_WINE},
                       Capture::Files, wineServerLostBeforeAnyOutput, wineServerLostAfterSuccess);
}

INSTANTIATE_TEST_SUITE_P(Allocator, WineConsoleSmallMemory,
                         testing::ValuesIn(smallMemoryScenarios()), ScenarioName());

// tavrel.exe with its allocator as it ships, in a 32-bit address space reserved down to one
// hole of 160 MiB before main (tests/support/windows_allocator/one_hole_at_start.cpp; on x64 the
// whole address space): a 20 MiB body, which the heap alone holds there (80 MiB at its end: the
// last array, the narrow, the wide and the callback's copy), is printed twice with the slots
// too, whose four ranges alone would take 128 MiB of the hole.
TEST(WineConsoleOneHole, PrintsABodyThatTheHeapAloneHolds) {
    const std::string body = smallMemoryBody(20u << 20);
    ConsoleScenario scenario{
        "BodyTheHeapAloneHoldsPrintedTwice",
        [&body](ScriptedServer &s) { s.route("/", Reply::withLength(200, body)); },
        {twice(body)}};
    scenario.withBound(std::chrono::seconds(60));
    runConsoleScenario(scenario, windowsProgram(&WindowsBuild::oneHoleProgram), {TAVREL_WINE},
                       Capture::Files, wineServerLostBeforeAnyOutput, wineServerLostAfterSuccess);
}

// tavrel.exe as it ships (tavrel_one_hole.exe) and the same program with the heap alone
// (tavrel_heap_alone.exe), each in a 32-bit address space cut to the same holes before main
// (TAVREL_TEST_HOLES_MIB): a body that the heap alone prints twice is printed twice with the
// slots too. Where the heap alone runs out, the policy may print the body or run out as well.
// Each row is one set of holes, with bodies of 6, 12 and 20 MiB.
struct HolesRow {
    std::string name;
    std::string holesMiB;
};

class WineConsoleHoles : public testing::TestWithParam<HolesRow> {};

TEST_P(WineConsoleHoles, PrintsEveryBodyThatTheHeapAlonePrints) {
    if (buildUnderTest().arch != "x86")
        GTEST_SKIP()
            << "a 64-bit address space is not cut to holes: these rows are the x86 build's";
    const std::vector<std::string> ranOut = {"WinHttpQueryDataAvailable: Error 8 encountered.",
                                             "WinHttpReadData: Error 8 encountered."};
    for (size_t mib : {6, 12, 20}) {
        const std::string body = smallMemoryBody(mib << 20);
        ConsoleScenario scenario{
            "Body" + std::to_string(mib) + "MiB",
            [&body](ScriptedServer &s) { s.route("/", Reply::withLength(200, body)); }, ranOut};
        scenario.outputs.push_back(twice(body));
        scenario.withEnvironment({"TAVREL_TEST_HOLES_MIB=" + GetParam().holesMiB})
            .withBound(std::chrono::seconds(50));
        const bool heapAlonePrints =
            runConsoleScenario(scenario, windowsProgram(&WindowsBuild::heapAloneProgram),
                               {TAVREL_WINE}, Capture::Files, wineServerLostBeforeAnyOutput,
                               wineServerLostAfterSuccess)
                .out == twice(body);
        std::cout << "  holes of " << GetParam().holesMiB << " MiB, a " << mib
                  << " MiB body: the heap alone " << (heapAlonePrints ? "prints it" : "runs out")
                  << std::endl;
        if (heapAlonePrints)
            scenario.outputs = {twice(body)};
        SCOPED_TRACE("holes of " + GetParam().holesMiB + " MiB, a " + std::to_string(mib) +
                     " MiB body, with the slots");
        const bool slotsPrint =
            runConsoleScenario(scenario, windowsProgram(&WindowsBuild::oneHoleProgram),
                               {TAVREL_WINE}, Capture::Files, wineServerLostBeforeAnyOutput,
                               wineServerLostAfterSuccess)
                .out == twice(body);
        std::cout << "  with the slots it " << (slotsPrint ? "prints it" : "runs out") << std::endl;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Allocator, WineConsoleHoles,
    testing::Values(HolesRow{"Holes72And16", "72,16"}, HolesRow{"Holes80And16", "80,16"},
                    HolesRow{"Holes100And16", "100,16"}, HolesRow{"Holes160And16", "160,16"}),
    [](const testing::TestParamInfo<HolesRow> &info) { return info.param.name; });

}  // namespace
}  // namespace tavrel::test
