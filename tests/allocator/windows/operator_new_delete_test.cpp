// The program's operator new and delete over the process's memory: every form, alignment, the
// C++ runtime's containers, the over-aligned forms beside them, and running out of memory.
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "allocator/windows/process_memory.h"
#include "block_pattern.h"
#include "minimal_runner/minimal_runner.h"

namespace {

using tavrel::allocator::processSlots;

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;
// The process's layout (process_memory.cpp): blocks from 256 KiB to nearly a slot's size from
// the slots, slots of 256 MiB in a 64-bit process and of 32 MiB in a 32-bit one.
constexpr size_t kSmallestSlotBlock = 256 * kKiB;
constexpr size_t kSlotBytes = (sizeof(void *) >= 8 ? 256 : 32) * kMiB;
const size_t kLargestSlotBlock = processSlots().largestBlockBytes();

struct Form {
    const char *name;
    void *(*allocate)(size_t bytes);
    void (*release)(void *block, size_t bytes);
    bool nothrow = false;  // refuses with null rather than std::bad_alloc
};

const Form kForms[] = {
    {"new, delete", [](size_t n) { return operator new(n); },
     [](void *p, size_t) { operator delete(p); }},
    {"new, sized delete", [](size_t n) { return operator new(n); },
     [](void *p, size_t n) { operator delete(p, n); }},
    {"new[], delete[]", [](size_t n) { return operator new[](n); },
     [](void *p, size_t) { operator delete[](p); }},
    {"new[], sized delete[]", [](size_t n) { return operator new[](n); },
     [](void *p, size_t n) { operator delete[](p, n); }},
    {"nothrow new, nothrow delete", [](size_t n) { return operator new(n, std::nothrow); },
     [](void *p, size_t) { operator delete(p, std::nothrow); }, true},
    {"nothrow new[], nothrow delete[]", [](size_t n) { return operator new[](n, std::nothrow); },
     [](void *p, size_t) { operator delete[](p, std::nothrow); }, true},
    {"new-expression, delete-expression", [](size_t n) -> void * { return new char[n]; },
     [](void *p, size_t) { delete[] static_cast<char *>(p); }},
    {"nothrow new-expression, delete-expression",
     [](size_t n) -> void * { return new (std::nothrow) char[n]; },
     [](void *p, size_t) { delete[] static_cast<char *>(p); }, true},
};

const size_t kSizes[] = {0,
                         1,
                         24,
                         4 * kKiB,
                         kSmallestSlotBlock - 1,
                         kSmallestSlotBlock,
                         3 * kMiB + 5,
                         kLargestSlotBlock};

bool aligned(const void *block) {
    return reinterpret_cast<uintptr_t>(block) % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0;
}

// Touches the first and the last page of a block, so that the largest cost no more than that.
void touch(void *block, size_t bytes, unsigned seed) {
    const size_t head = bytes < 4 * kKiB ? bytes : 4 * kKiB;
    tavrel::test::fillPattern(block, head, seed);
    if (bytes > head) {
        tavrel::test::fillPattern(static_cast<char *>(block) + bytes - head, head, seed + 1);
    }
}

bool holdsTouch(const void *block, size_t bytes, unsigned seed) {
    const size_t head = bytes < 4 * kKiB ? bytes : 4 * kKiB;
    return tavrel::test::holdsPattern(block, head, seed) &&
           (bytes <= head || tavrel::test::holdsPattern(
                                 static_cast<const char *>(block) + bytes - head, head, seed + 1));
}

}  // namespace

MINIMAL_TEST(EveryFormServesAlignedBlocksAndFreesThem) {
    MINIMAL_CHECK(kLargestSlotBlock > kSlotBytes - kMiB && kLargestSlotBlock < kSlotBytes);
    for (const Form &form : kForms) {
        for (size_t bytes : kSizes) {
            void *block = form.allocate(bytes);
            void *second = form.allocate(bytes);
            const bool served = block != nullptr && second != nullptr && block != second;
            MINIMAL_CHECK(served);
            if (!served) {
                std::printf("  form %s, %zu bytes: not served\n", form.name, bytes);
                continue;
            }
            const bool fromSlots = bytes >= kSmallestSlotBlock && bytes <= kLargestSlotBlock;
            if (!aligned(block) || !aligned(second) || processSlots().owns(block) != fromSlots) {
                std::printf("  form %s, %zu bytes: misplaced\n", form.name, bytes);
            }
            MINIMAL_CHECK(aligned(block) && aligned(second));
            MINIMAL_CHECK(processSlots().owns(block) == fromSlots);
            touch(block, bytes, 1);
            touch(second, bytes, 3);
            MINIMAL_CHECK(holdsTouch(block, bytes, 1) && holdsTouch(second, bytes, 3));
            form.release(second, bytes);
            form.release(block, bytes);
            MINIMAL_CHECK(processSlots().blocksInUse() == 0);
        }
    }
}

// A block too large for a slot comes from the heap, and the slots retire: a block still in a
// slot stays there until it is freed, and every later block, of any size, comes from the heap;
// the slots then keep nothing.
MINIMAL_TEST(ABlockLargerThanASlotRetiresTheSlots) {
    char *inSlot = new char[kLargestSlotBlock];
    char *larger = new char[kLargestSlotBlock + 1];
    MINIMAL_CHECK(processSlots().owns(inSlot) && !processSlots().owns(larger));
    touch(inSlot, kLargestSlotBlock, 1);
    touch(larger, kLargestSlotBlock + 1, 3);
    char *later = new char[kSmallestSlotBlock];
    MINIMAL_CHECK(!processSlots().owns(later));
    MINIMAL_CHECK(holdsTouch(inSlot, kLargestSlotBlock, 1) &&
                  holdsTouch(larger, kLargestSlotBlock + 1, 3));
    delete[] inSlot;
    delete[] larger;
    delete[] later;
    MINIMAL_CHECK(processSlots().blocksInUse() == 0 && processSlots().committedBytes() == 0);
}

// The C++ runtime's containers allocate through these operators too; when they are gone, one
// free slot keeps its memory and the others have given theirs back.
MINIMAL_TEST(TheRuntimesContainersUseTheSlots) {
    {
        std::vector<char> grown;
        for (size_t i = 0; i < 8 * kMiB; ++i) {
            grown.push_back(static_cast<char>(i));
        }
        std::string text(2 * kMiB, 'x');
        std::wstring wide(text.begin(), text.end());
        MINIMAL_CHECK(processSlots().owns(grown.data()));
        MINIMAL_CHECK(processSlots().owns(text.data()));
        MINIMAL_CHECK(processSlots().owns(wide.data()));
        MINIMAL_CHECK(processSlots().blocksInUse() == 3);
        MINIMAL_CHECK(grown[8 * kMiB - 1] == static_cast<char>(8 * kMiB - 1) &&
                      wide[2 * kMiB - 1] == L'x');
    }
    MINIMAL_CHECK(processSlots().blocksInUse() == 0);
    // The vector's last array (8 MiB) is the largest block that was freed: its pages stay, up
    // to the end of the last one, after its slot's stagger.
    const size_t kept = processSlots().committedBytes();
    MINIMAL_CHECK(kept >= 8 * kMiB &&
                  kept <= 8 * kMiB + 4 * tavrel::allocator::LargeBlockSlots::kStaggerBytes);
}

namespace {
struct alignas(64) OverAligned {
    char bytes[64];
};
}  // namespace

// The over-aligned forms come from the C runtime's aligned calls: their blocks never come from,
// or go to, the slots.
MINIMAL_TEST(OverAlignedFormsStayTheRuntimes) {
    OverAligned *one = new OverAligned;
    OverAligned *many = new OverAligned[kMiB / 64 * 4];
    MINIMAL_CHECK(reinterpret_cast<uintptr_t>(one) % 64 == 0);
    MINIMAL_CHECK(reinterpret_cast<uintptr_t>(many) % 64 == 0);
    MINIMAL_CHECK(!processSlots().owns(many));
    many[kMiB / 64 * 4 - 1].bytes[63] = 1;
    delete[] many;
    delete one;
    MINIMAL_CHECK(processSlots().blocksInUse() == 0);
}

namespace {

// More than half the address space, which no process has to give, in 32 bits as in 64. Read at
// run time, so that the compiler sees no impossible array size.
volatile size_t gNoSuchMemory = SIZE_MAX / 2 + 1;
int gHandlerCalls = 0;

void countingNewHandler() {
    ++gHandlerCalls;
    std::set_new_handler(nullptr);
}

}  // namespace

// When neither the slots nor the heap have the memory, the nothrow forms return null, which is
// how the client learns of it, and the others throw std::bad_alloc; both after asking the
// new-handler, as the language says.
MINIMAL_TEST(ExhaustionIsNullOrBadAlloc) {
    const size_t kNoSuchMemory = gNoSuchMemory;
    MINIMAL_CHECK(operator new(kNoSuchMemory, std::nothrow) == nullptr);
    MINIMAL_CHECK(new (std::nothrow) char[kNoSuchMemory] == nullptr);
    bool threw = false;
    try {
        void *block = operator new[](kNoSuchMemory);
        operator delete[](block);
    } catch (const std::bad_alloc &) {
        threw = true;
    }
    MINIMAL_CHECK(threw);

    std::set_new_handler(countingNewHandler);
    MINIMAL_CHECK(operator new[](kNoSuchMemory, std::nothrow) == nullptr);
    MINIMAL_CHECK(gHandlerCalls == 1);
    MINIMAL_CHECK(processSlots().blocksInUse() == 0);
}

namespace {

// Read at run time, as gNoSuchMemory is.
volatile size_t gSizeMax = SIZE_MAX;

}  // namespace

// Sizes at and just below SIZE_MAX, where a heap's bookkeeping added to the size would wrap
// round to a small block: every form refuses them as it refuses any exhaustion, the nothrow
// ones with null, the others with std::bad_alloc.
MINIMAL_TEST(SizesNearSizeMaxAreRefused) {
    const size_t kBelowSizeMax[] = {0,  1,  2,  3,  4,  7,  8,  12, 15, 16,   17,
                                    19, 20, 21, 23, 24, 31, 32, 64, 65, 4095, 4096};
    for (const Form &form : kForms) {
        for (size_t below : kBelowSizeMax) {
            const size_t bytes = gSizeMax - below;
            void *block = nullptr;
            bool threw = false;
            try {
                block = form.allocate(bytes);
            } catch (const std::bad_alloc &) {
                threw = true;
            }
            const bool refused = form.nothrow ? block == nullptr && !threw : threw;
            if (!refused) {
                std::printf("  form %s, SIZE_MAX - %zu bytes: %s\n", form.name, below,
                            block != nullptr ? "a block" : "null");
            }
            MINIMAL_CHECK(refused);
            if (block != nullptr) {
                form.release(block, bytes);
            }
        }
    }
    MINIMAL_CHECK(processSlots().blocksInUse() == 0);
}

// Every form of operator delete takes null and does nothing with it, as the language requires
// (through a volatile, so that the calls are made).
MINIMAL_TEST(EveryDeleteFormTakesNull) {
    void *volatile none = nullptr;
    const size_t heldBefore = processSlots().blocksInUse();
    operator delete(none);
    operator delete[](none);
    operator delete (none, size_t{0});
    operator delete[](none, size_t{0});
    operator delete(none, std::nothrow);
    operator delete[](none, std::nothrow);
    MINIMAL_CHECK(processSlots().blocksInUse() == heldBefore);
}

namespace {

struct AlignedForm {
    const char *name;
    void *(*allocate)(size_t bytes, std::align_val_t alignment);
    void (*release)(void *block, size_t bytes, std::align_val_t alignment);
    bool nothrow = false;
};

const AlignedForm kAlignedForms[] = {
    {"aligned new, aligned delete", [](size_t n, std::align_val_t a) { return operator new(n, a); },
     [](void *p, size_t, std::align_val_t a) { operator delete(p, a); }},
    {"aligned new[], sized aligned delete[]",
     [](size_t n, std::align_val_t a) { return operator new[](n, a); },
     [](void *p, size_t n, std::align_val_t a) { operator delete[](p, n, a); }},
    {"nothrow aligned new, nothrow aligned delete",
     [](size_t n, std::align_val_t a) { return operator new(n, a, std::nothrow); },
     [](void *p, size_t, std::align_val_t a) { operator delete(p, a, std::nothrow); }, true},
    {"nothrow aligned new[], nothrow aligned delete[]",
     [](size_t n, std::align_val_t a) { return operator new[](n, a, std::nothrow); },
     [](void *p, size_t, std::align_val_t a) { operator delete[](p, a, std::nothrow); }, true},
};

const size_t kAlignments[] = {32, 64, 4096};

}  // namespace

// The over-aligned forms refuse every size from SIZE_MAX - 8192 to SIZE_MAX, at alignments up
// to a page, as the others do: the C runtime's bookkeeping must not wrap them round to a small
// block. The same forms serve ordinary sizes, aligned, and take null back.
MINIMAL_TEST(OverAlignedFormsRefuseSizesNearSizeMax) {
    for (const AlignedForm &form : kAlignedForms) {
        for (size_t alignment : kAlignments) {
            const std::align_val_t align{alignment};
            void *served = form.allocate(3 * kMiB + 5, align);
            MINIMAL_CHECK(served != nullptr &&
                          reinterpret_cast<uintptr_t>(served) % alignment == 0 &&
                          !processSlots().owns(served));
            form.release(served, 3 * kMiB + 5, align);
            form.release(nullptr, 0, align);
            int accepted = 0;
            for (size_t below = 0; below <= 8192; ++below) {
                const size_t bytes = gSizeMax - below;
                void *block = nullptr;
                bool threw = false;
                try {
                    block = form.allocate(bytes, align);
                } catch (const std::bad_alloc &) {
                    threw = true;
                }
                const bool refused = form.nothrow ? block == nullptr && !threw : threw;
                if (!refused && accepted++ == 0) {
                    std::printf("  form %s, alignment %zu, SIZE_MAX - %zu bytes: %s\n", form.name,
                                alignment, below, block != nullptr ? "a block" : "null");
                }
                if (block != nullptr) {
                    form.release(block, bytes, align);
                }
            }
            MINIMAL_CHECK(accepted == 0);
        }
    }
    MINIMAL_CHECK(processSlots().blocksInUse() == 0);
}
