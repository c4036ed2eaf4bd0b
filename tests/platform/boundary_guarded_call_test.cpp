// The guard of the stand-in's C calls: what each kind of exception leaves as the last error,
// for the WinHTTP calls (anything unknown is an internal error) and the kernel's (anything is a
// want of memory), and that a body that returns is passed through untouched.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "kernel/kernel_call.h"
#include "standin/table_test.h"
#include "winhttp/api_guard.h"

namespace tavrel::test {
namespace {

struct GuardCase {
    const char *name;
    std::function<void()> thrower;
    DWORD winHttpError;
    DWORD kernelError;
};

std::vector<GuardCase> guardCases() {
    const auto threadRefused = [] {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const auto otherSystemError = [] {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    };
    return {
        {"BadAlloc", [] { throw std::bad_alloc(); }, ERROR_NOT_ENOUGH_MEMORY,
         ERROR_NOT_ENOUGH_MEMORY},
        {"ThreadNotStarted", threadRefused, ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {"OtherSystemError", otherSystemError, ERROR_WINHTTP_INTERNAL_ERROR,
         ERROR_NOT_ENOUGH_MEMORY},
        {"RuntimeError", [] { throw std::runtime_error("x"); }, ERROR_WINHTTP_INTERNAL_ERROR,
         ERROR_NOT_ENOUGH_MEMORY},
        {"NotAnException", [] { throw 1; }, ERROR_WINHTTP_INTERNAL_ERROR, ERROR_NOT_ENOUGH_MEMORY},
    };
}

class Guard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guard, TurnsTheExceptionIntoTheFailureAndTheLastError) {
    const GuardCase &c = GetParam();
    const auto body = [&]() -> int {
        c.thrower();
        return 1;
    };
    SetLastError(0);
    EXPECT_EQ(winhttp::guarded(-1, body), -1);
    EXPECT_EQ(GetLastError(), c.winHttpError);
    SetLastError(0);
    EXPECT_EQ(kernel::kernelCall(-1, body), -1);
    EXPECT_EQ(GetLastError(), c.kernelError);
}

INSTANTIATE_TEST_SUITE_P(Exceptions, Guard, ::testing::ValuesIn(guardCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GuardPassesThrough, AResultAndTheLastErrorTheBodySet) {
    SetLastError(0);
    EXPECT_EQ(kernel::kernelCall(0, [] { return kernel::failWith(ERROR_INVALID_HANDLE, 7); }), 7);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(5);
    EXPECT_EQ(winhttp::guarded(0, [] { return 3; }), 3);
    EXPECT_EQ(GetLastError(), 5u);
}

}  // namespace
}  // namespace tavrel::test
