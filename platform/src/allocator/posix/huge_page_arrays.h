// Large arrays on transparent huge pages, for the program that links this policy.
//
// The program's large arrays (a growing body, its copies) all come from operator new. The
// policy replaces the allocating and releasing forms of operator new and delete with ones that
// take their memory from malloc, as the library's own do, and treat each large block (from
// kLargeBlockBytes on) three ways: it starts on a page boundary; the kernel is asked for huge
// pages on its untouched part before anything writes to it; and from memory::kSplitBytes on,
// its pages are given at once, on helper threads (memory/page_work.h), since every large
// array this program asks for is written whole right after. Where transparent huge pages are
// off the advice changes nothing; a small block is exactly the one malloc returned.
//
// The replacement stands aside where a tool must see every allocation as the language makes
// it: a build with AddressSanitizer or ThreadSanitizer keeps the tools' own operators (the
// replacement is not compiled in); valgrind's memcheck (3.17 on) puts its own operators in
// place of these wherever they are defined, as it does for the C++ library's, and should an
// older one leave them in place, they leave every block as malloc returned it under it, so it
// sees plain malloc and free.
#pragma once

#include <cstddef>

namespace tavrel::allocator {

// Blocks from this size on are large: they get the advice and start on a page boundary
// (huge_page_arrays.cpp says why). Below a huge page a block cannot fill one itself, but the
// advice reaches past it to the end of the heap, where the next blocks of a growing body are
// carved; smaller blocks are left alone so a small body stays on small pages.
constexpr size_t kLargeBlockBytes = size_t{256} << 10;

// Whether this process's large blocks start on a page boundary: the policy's operators are the
// ones in place (not a sanitizer's, not valgrind's).
bool LargeBlocksStartOnPageBoundaries();

}  // namespace tavrel::allocator
