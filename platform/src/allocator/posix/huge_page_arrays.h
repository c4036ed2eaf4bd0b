// Large arrays on transparent huge pages, for the program that links this policy.
//
// The program's large arrays (a growing body, its copies) all come from operator new. The
// policy replaces the allocating and releasing forms of operator new and delete with ones that
// take their memory from malloc, as the library's own do, and that ask the kernel for huge
// pages on the untouched part of each large block before anything writes to it. Where
// transparent huge pages are off, or only small blocks are asked for, the advice changes
// nothing and every block is exactly the one malloc returned.
//
// The replacement stands aside where a tool must see every allocation as the language makes
// it: a build with AddressSanitizer or ThreadSanitizer keeps the tools' own operators (the
// replacement is not compiled in); valgrind's memcheck (3.17 on) puts its own operators in
// place of these wherever they are defined, as it does for the C++ library's, and should an
// older one leave them in place, they give no advice under it, so it sees plain malloc and
// free.
#pragma once

#include <cstddef>

namespace tavrel::allocator {

// The size of a huge page on the machines this policy serves.
constexpr size_t kHugePageBytes = size_t{2} << 20;

// Asks for huge pages on the whole huge pages inside [begin, end). Advice only: the range must
// be memory of this process that nothing else relies on being on small pages.
void AdviseHugePages(void *begin, void *end);

}  // namespace tavrel::allocator
