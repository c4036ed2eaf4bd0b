// The program's own operator new and delete (replacement_operators.cpp): every plain, array,
// nothrow and sized form, served by the two calls below, which the program's allocator policy
// defines (allocator/posix/, allocator/windows/). The over-aligned forms are the program's too,
// served by the C runtime's aligned calls (as the C++ runtime's own would be), which never meet
// these two: they refuse, as the others do, a size that no process could be given, before the
// C runtime's bookkeeping added to it could wrap round to a tiny block.
//
// Under AddressSanitizer or ThreadSanitizer the tools' own operators must see every allocation
// as the language makes it, so there the replacement is not compiled in
// (TAVREL_REPLACES_OPERATORS is 0) and a policy defines neither call.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVREL_REPLACES_OPERATORS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVREL_REPLACES_OPERATORS 0
#endif
#endif
#if !defined(TAVREL_REPLACES_OPERATORS)
#define TAVREL_REPLACES_OPERATORS 1
#endif

namespace tavrel::allocator {

// A block of at least `bytes`, distinct from every other live block (also for 0), aligned as
// operator new's must be; null when there is none.
void *allocateProgramBlock(size_t bytes) noexcept;

// Gives back a block that allocateProgramBlock gave; never called with null.
void releaseProgramBlock(void *block) noexcept;

}  // namespace tavrel::allocator
