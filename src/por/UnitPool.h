#pragma once

#include <cstddef>

// The memory behind the in-memory units, properties and traits. Each thread
// carves its objects in order out of pages of its own, so that the objects of
// one tree lie near each other; a page goes back to the global allocator as
// soon as its last object is gone, whichever thread frees it. Pages come from
// the global operator new, so a refill that fails throws std::bad_alloc as
// any allocation does.
namespace Por
{
    namespace Detail
    {
        void* AllocateUnitMemory(std::size_t size);
        void FreeUnitMemory(void* block) noexcept;

        // Where the calling thread's next objects come from. Builds under
        // AddressSanitizer and runs under Valgrind default to the global
        // allocator, one block per object, so that the checkers see each
        // object's leak and use after free; allocation-failure tests use it
        // to fail each object on its own.
        enum class UnitMemory
        {
            Pooled,
            Global
        };

        // Returns the previous setting.
        UnitMemory SetThreadUnitMemory(UnitMemory memory);

        // The pages held by the pool in the whole process.
        std::size_t GetUnitPoolPages();

        // The pool's allocation functions, for a class's declaration.
#define POR_POOLED_ALLOCATION \
    static void* operator new(std::size_t size) { return ::Por::Detail::AllocateUnitMemory(size); } \
    static void operator delete(void* block) noexcept { ::Por::Detail::FreeUnitMemory(block); }
    }
}
