// The stand-in's kernel handles: they name events (see handles/opaque_handle_table.h), numbered
// apart from the HINTERNETs, so a WinHTTP handle given to a kernel call names nothing.
#pragma once

#include "handles/opaque_handle_table.h"
#include "kernel/event.h"
#include "tavrel/posix/winhttp.h"

namespace tavrel::kernel {

using KernelHandleTable = handles::OpaqueHandleTable<HANDLE, Event>;

// The process's one table. It is never destroyed, so threads that still signal or wait while
// the process exits find it intact.
KernelHandleTable &kernelHandles();

}  // namespace tavrel::kernel
