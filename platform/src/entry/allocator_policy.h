// The allocation policy of the process, set by the POSIX entry before the program runs.
#pragma once

namespace tavrel::entry {

// Call once, before any other thread starts.
void applyAllocatorPolicy();

}  // namespace tavrel::entry
