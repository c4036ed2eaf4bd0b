// A test runner for programs built where GoogleTest does not build (MinGW's win32 thread model
// has no std::mutex). A case is a function registered by MINIMAL_TEST; MINIMAL_CHECK reports a
// condition that does not hold and lets the case go on. `PROGRAM NAME` runs the case NAME in
// a process of its own: the exit status is 0 when every check held, 1 otherwise (2 and the
// list of cases for any other command line). The registry is a fixed table, so registering
// allocates nothing.
#pragma once

namespace tavrel::test::minimal {

using CaseFunction = void (*)();

struct CaseRegistration {
    CaseRegistration(const char *name, CaseFunction run) noexcept;
};

void ReportFailure(const char *file, int line, const char *condition);

}  // namespace tavrel::test::minimal

// `tavrel_add_minimal_tests` (minimal_runner.cmake) finds the cases by this spelling: the macro
// at the start of a line, the name alone in the parentheses.
#define MINIMAL_TEST(name)                                                                  \
    static void name();                                                                     \
    static const ::tavrel::test::minimal::CaseRegistration name##Registration(#name, name); \
    static void name()

#define MINIMAL_CHECK(condition)        \
    ((condition) ? static_cast<void>(0) \
                 : ::tavrel::test::minimal::ReportFailure(__FILE__, __LINE__, #condition))
