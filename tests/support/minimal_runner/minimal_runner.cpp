#include "minimal_runner/minimal_runner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrel::test::minimal {

namespace {

struct Case {
    const char *name;
    CaseFunction run;
};

// The table and its counters need no run-time initialization, so they are ready for registration
// objects in other files, whatever order those are constructed in.
constexpr int kMaxCases = 64;
Case gCases[kMaxCases];
int gCaseCount = 0;
bool gRegistryFull = false;
int gFailures = 0;

// The case's result in the file that GTEST_OUTPUT names ("xml:PATH"), in GoogleTest's form, so
// that a runner can judge a run by what the program found (wine/run_under_wine.sh). Written
// whole, the closing tag last, once the case has ended.
void WriteResultFile(const Case &c, bool passed) {
    const char *output = std::getenv("GTEST_OUTPUT");
    if (output == nullptr || std::strncmp(output, "xml:", 4) != 0) {
        return;
    }
    std::FILE *file = std::fopen(output + 4, "w");
    if (file == nullptr) {
        return;
    }
    const int failures = passed ? 0 : 1;
    std::fprintf(file,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<testsuites tests=\"1\" failures=\"%d\" disabled=\"0\" errors=\"0\" "
                 "name=\"AllTests\">\n"
                 "  <testsuite name=\"%s\" tests=\"1\" failures=\"%d\" disabled=\"0\" "
                 "errors=\"0\">\n"
                 "    <testcase name=\"%s\" status=\"run\" result=\"completed\"/>\n"
                 "  </testsuite>\n"
                 "</testsuites>\n",
                 failures, c.name, failures, c.name);
    std::fclose(file);
}

bool RunCase(const Case &c) {
    const int failuresBefore = gFailures;
    std::printf("[ RUN  ] %s\n", c.name);
    std::fflush(stdout);
    c.run();
    const bool passed = gFailures == failuresBefore;
    std::printf("[ %s ] %s\n", passed ? " OK " : "FAIL", c.name);
    std::fflush(stdout);
    WriteResultFile(c, passed);
    return passed;
}

}  // namespace

CaseRegistration::CaseRegistration(const char *name, CaseFunction run) noexcept {
    if (gCaseCount == kMaxCases) {
        // Only noted here; main reports it and exits with 1 before it runs a case.
        gRegistryFull = true;
        return;
    }
    gCases[gCaseCount++] = Case{name, run};
}

void ReportFailure(const char *file, int line, const char *condition) {
    ++gFailures;
    std::printf("%s:%d: check failed: %s\n", file, line, condition);
    std::fflush(stdout);
}

}  // namespace tavrel::test::minimal

// Each case runs in a process of its own (the process's allocator is part of what is tested),
// so the runner takes exactly one name.
int main(int argc, char **argv) {
    using namespace tavrel::test::minimal;
    if (gRegistryFull) {
        std::printf("more than %d cases: raise kMaxCases\n", kMaxCases);
        return 1;
    }
    if (argc == 2) {
        for (int i = 0; i < gCaseCount; ++i) {
            if (std::strcmp(argv[1], gCases[i].name) == 0) {
                return RunCase(gCases[i]) ? 0 : 1;
            }
        }
        std::printf("no case named %s\n", argv[1]);
    }
    std::printf("usage: %s CASE, one of:\n", argc > 0 ? argv[0] : "program");
    for (int i = 0; i < gCaseCount; ++i) {
        std::printf("  %s\n", gCases[i].name);
    }
    return 2;
}
