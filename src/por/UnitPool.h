#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// The memory behind the in-memory units, properties and traits. Each thread
// carves its objects in order out of pages of its own, so that the objects of
// one tree lie near each other; a page goes back to the global allocator as
// soon as its last object is gone, whichever thread frees it, except the page
// each size class of a living thread takes its objects from. Pages come from
// the global operator new, so a refill that fails throws std::bad_alloc as
// any allocation does.
namespace Por
{
    namespace Detail
    {
        // Where the calling thread's next objects come from. Builds under
        // AddressSanitizer and runs under Valgrind's memory checker default to
        // the global allocator, one block per object, so that the checkers see
        // each object's leak and use after free; allocation-failure tests use
        // it to fail each object on its own.
        enum class UnitMemory
        {
            Pooled,
            Global
        };

        // Returns the previous setting.
        UnitMemory SetThreadUnitMemory(UnitMemory memory);

        // The pages held by the pool in the whole process.
        std::size_t GetUnitPoolPages();

        namespace Pool
        {
            // Each slot starts with the address of its page (null for an
            // object taken from the global allocator); a free slot holds the
            // link to the next free one. AddressSanitizer poisons in 8-byte
            // granules.
#if defined(__SANITIZE_ADDRESS__)
            const std::size_t kGranule = 8;
#else
            const std::size_t kGranule = sizeof(void*);
#endif
            const std::size_t kHeader = kGranule;
            const std::size_t kLargestPooled = 128;
            const std::size_t kClasses = kLargestPooled / kGranule + 1;

            struct Heap;

            struct FreeSlot
            {
                FreeSlot* next;
            };

            // While a page is a heap's current page its `outstanding` holds
            // this bias less the objects freed through the shared path; once
            // it is not, the bias is traded for the owner's count, so that
            // whoever brings it to zero holds the last object and gives the
            // page back.
            const std::uint32_t kCurrentBias = 1U << 30;

            struct Page
            {
                // The heap whose current page this is, null while it is none's:
                // frees then take the shared path.
                std::atomic<Heap*> owner;
                // Slots freed through the shared path, taken back by the heap
                // when it makes the page current again.
                std::atomic<FreeSlot*> remote;
                std::atomic<std::uint32_t> outstanding;
                // The heap whose ring holds the page; fixed.
                Heap* home;

                // Under the home heap's lock.
                Page* next;
                Page* previous;

                // The home heap's thread's alone.
                FreeSlot* free;
                char* bump;
                char* end;
                char* first;
                std::uint32_t used;
                std::uint32_t slotBytes;
            };

            struct SizeClass
            {
                // A ring of every page of the class the heap made and that
                // still holds objects; `current` is the one objects come from,
                // `cursor` where the next look for freed slots begins, `anchor`
                // any page of the ring.
                Page* current;
                Page* cursor;
                Page* anchor;
            };

            struct Heap
            {
                SizeClass classes[kClasses];
                // Guards the rings, which the threads that give pages back
                // change as well.
                std::mutex lock;
                // One for the thread, one for each page in the rings.
                std::atomic<std::uint32_t> references;
            };

            // The thread's heap while it takes pooled objects, and the heap it
            // owns. Plain thread-local words: reading them costs no guard.
            extern __thread Heap* t_poolHeap;
            extern __thread Heap* t_poolOwnHeap;

            void* AllocateSlowly(std::size_t size);
            void FreeSlowly(void* block) noexcept;
            void PageEmptied(Heap* heap, Page* page) noexcept;
        }

        // Inline, so that the common case costs the caller no call.
        inline void* AllocateUnitMemory(std::size_t size)
        {
#if !defined(__SANITIZE_ADDRESS__)
            using namespace Pool;
            if (Heap* const heap = t_poolHeap)
                if (size <= kLargestPooled)
                    if (Page* const page = heap->classes[(size + kGranule - 1) / kGranule].current)
                    {
                        if (page->bump != page->end)
                        {
                            char* const slot = page->bump;
                            page->bump += page->slotBytes;
                            ++page->used;
                            *reinterpret_cast<Page**>(slot) = page;
                            return slot + kHeader;
                        }
                        if (FreeSlot* const slot = page->free)
                        {
                            page->free = slot->next;
                            ++page->used;
                            return slot;
                        }
                    }
#endif
            return Pool::AllocateSlowly(size);
        }

        inline void FreeUnitMemory(void* block) noexcept
        {
#if !defined(__SANITIZE_ADDRESS__)
            using namespace Pool;
            if (block)
            {
                Page* const page = *reinterpret_cast<Page**>(static_cast<char*>(block) - kHeader);
                Heap* const heap = t_poolOwnHeap;
                if (page && heap && page->owner.load(std::memory_order_relaxed) == heap)
                {
                    FreeSlot* const slot = static_cast<FreeSlot*>(block);
                    slot->next = page->free;
                    page->free = slot;
                    if (--page->used == 0)
                        PageEmptied(heap, page);
                    return;
                }
            }
#endif
            Pool::FreeSlowly(block);
        }

        // The pool's allocation functions, for a class's declaration.
#define POR_POOLED_ALLOCATION \
    static void* operator new(std::size_t size) { return ::Por::Detail::AllocateUnitMemory(size); } \
    static void operator delete(void* block) noexcept { ::Por::Detail::FreeUnitMemory(block); }
    }
}
