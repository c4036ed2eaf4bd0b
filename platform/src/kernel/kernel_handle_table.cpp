/*
 * Creates the table on the first call, which C++ makes thread-safe, and returns it from then on.
 */
#include "kernel/kernel_handle_table.h"

namespace tavrel::kernel {

KernelHandleTable &kernelHandles() {
    static KernelHandleTable *const table = new KernelHandleTable(handles::kKernelHandleNumbers);
    return *table;
}

}  // namespace tavrel::kernel
