// The Linux allocator policy's operator new and delete, through a program built on them
// (entry_probe/large_array_probe.cpp): arrays of every size class, through each form of
// operator new, keep their bytes until they are freed and are freed whole, mixed with small
// arrays that land on page boundaries themselves; large ones start on a page boundary where
// the policy's operators are in place; and every form of operator delete takes null.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/process_runner.h"

namespace tavrel::test {
namespace {

TEST(EntryLargeArrays, KeepTheirBytesAndLargeOnesStartOnAPage) {
    const ProcessResult result =
        runProcess({TAVREL_LARGE_ARRAY_PROBE}, environmentWith({}, {}), std::chrono::seconds(60));
    ASSERT_TRUE(result.exitedWith(0)) << result.describe() << result.out;
    EXPECT_EQ(result.out.rfind("checked 20000 arrays, ", 0), 0u) << result.out;
}

}  // namespace
}  // namespace tavrel::test
