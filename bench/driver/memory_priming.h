// Memory at hand before each measured run. On a virtual machine whose host takes back the
// guest's free memory (free page reporting: the balloon device hands blocks that stay free for
// a while back to the host), a program that touches memory the host no longer backs waits for
// the host to back it again, page by page: the floor took 0.35 to 1.8 s for the same 256 MiB
// body depending on how long its memory had been free. Touching and freeing enough memory just
// before a run gives that run memory the host backs, whatever ran before it and how long ago.
#pragma once

#include <cstddef>

namespace tavrel::bench {

// Maps `bytes` of anonymous memory, asks for huge pages on it, writes one byte in every page
// and unmaps it again. Advice only: where the system refuses, nothing happens.
void TouchAndRelease(size_t bytes);

// What to touch before a run at `bodyBytes`: more than any contender's peak (about 6 x body).
size_t PrimingBytes(size_t bodyBytes);

}  // namespace tavrel::bench
