// The Linux allocator policy's operator new and delete, through a program built on them
// (entry_probe/large_array_probe.cpp): arrays of every size class, through each form of
// operator new, keep their bytes until they are freed and are freed whole, aligned as operator
// new's must be; and every form of operator delete takes null. Under an
// address-space limit a little above what the program uses, small blocks that grow the heap are
// still given (the policy reserves no address space ahead of the heap).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "allocator/replacement_operators.h"
#include "e2e/process_runner.h"

namespace tavrel::test {
namespace {

TEST(EntryLargeArrays, KeepTheirBytesAndTheirAlignment) {
    const ProcessResult result =
        runProcess({TAVREL_LARGE_ARRAY_PROBE}, environmentWith({}, {}), std::chrono::seconds(60));
    ASSERT_TRUE(result.exitedWith(0)) << result.describe() << result.out;
    EXPECT_EQ(result.out.rfind("checked 20000 arrays, ", 0), 0u) << result.out;
}

TEST(EntryLargeArrays, SmallBlocksGrowTheHeapCloseToAnAddressSpaceLimit) {
    if (!TAVREL_REPLACES_OPERATORS) {
        GTEST_SKIP() << "a sanitizer's allocator does not run under an address-space limit";
    }
    const ProcessResult result = runProcess({TAVREL_LARGE_ARRAY_PROBE, "limited"},
                                            environmentWith({}, {}), std::chrono::seconds(60));
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.out, "allocated 8388608 bytes\n");
}

}  // namespace
}  // namespace tavrel::test
