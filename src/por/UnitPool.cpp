#include "por/UnitPool.h"

#include <atomic>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POR_POOL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define POR_POOL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define POR_POOL_POISON(address, size) ((void)(address), (void)(size))
#define POR_POOL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
// Only the memory checker answers this request: other tools, such as the
// profilers, see the pool as it runs.
#define POR_POOL_UNDER_MEMCHECK() (UnderMemcheck())
namespace
{
    inline bool UnderMemcheck()
    {
        unsigned char probe = 0;
        unsigned char bits = 0;
        return VALGRIND_GET_VBITS(&probe, &bits, 1) != 0;
    }
}
#endif
#endif
#ifndef POR_POOL_UNDER_MEMCHECK
#define POR_POOL_UNDER_MEMCHECK() false
#endif

namespace Por
{
    namespace Detail
    {
        namespace
        {
            using namespace Pool;

            const std::size_t kPageBytes = 16384;
            // Pages looked at for freed slots before a new page is taken.
            const unsigned kPagesScanned = 4;
            const std::uintptr_t kAbandoned = 1;
            const std::size_t kPageHeader = (sizeof(Page) + 15) / 16 * 16;

            std::atomic<std::size_t> g_pages{0};

            // 0: not chosen yet, else 1 + UnitMemory.
            __thread unsigned char t_memory = 0;
            __thread bool t_ended = false;

            void ReleasePage(Page* page)
            {
                POR_POOL_UNPOISON(page, kPageBytes);
                page->~Page();
                ::operator delete(page);
                g_pages.fetch_sub(1, std::memory_order_relaxed);
            }

            FreeSlot* SlotLink(void* block) { return static_cast<FreeSlot*>(block); }

            FreeSlot* ReadNext(FreeSlot* slot)
            {
                POR_POOL_UNPOISON(slot, sizeof(FreeSlot));
                FreeSlot* const next = slot->next;
                POR_POOL_POISON(slot, sizeof(FreeSlot));
                return next;
            }

            // Moves the slots other threads freed into the owner's list.
            void CollectRemote(Page* page)
            {
                std::uintptr_t list = page->remote.exchange(0, std::memory_order_acquire);
                FreeSlot* slot = reinterpret_cast<FreeSlot*>(list);
                while (slot)
                {
                    FreeSlot* const next = ReadNext(slot);
                    POR_POOL_UNPOISON(slot, sizeof(FreeSlot));
                    slot->next = page->free;
                    POR_POOL_POISON(slot, sizeof(FreeSlot));
                    page->free = slot;
                    --page->used;
                    slot = next;
                }
            }

            void Unlink(SizeClass& sizeClass, Page* page)
            {
                if (page->next == page)
                {
                    sizeClass.current = nullptr;
                    sizeClass.cursor = nullptr;
                    return;
                }
                page->previous->next = page->next;
                page->next->previous = page->previous;
                if (sizeClass.current == page)
                    sizeClass.current = page->next;
                if (sizeClass.cursor == page)
                    sizeClass.cursor = page->next;
            }

            // Empty again: the current page starts over from its first slot,
            // any other goes back.
            void EmptyPage(SizeClass& sizeClass, Page* page)
            {
                if (sizeClass.current == page)
                {
                    page->free = nullptr;
                    page->bump = page->first;
                    POR_POOL_POISON(page->first, page->end - page->first);
                    return;
                }
                Unlink(sizeClass, page);
                ReleasePage(page);
            }

            Page* NewPage(Heap* heap, std::size_t slotBytes)
            {
                void* const memory = ::operator new(kPageBytes);
                g_pages.fetch_add(1, std::memory_order_relaxed);
                Page* const page = new (memory) Page;
                page->owner.store(heap, std::memory_order_relaxed);
                page->remote.store(0, std::memory_order_relaxed);
                page->abandonedLive.store(0, std::memory_order_relaxed);
                page->next = page;
                page->previous = page;
                page->free = nullptr;
                page->first = static_cast<char*>(memory) + kPageHeader;
                page->bump = page->first;
                page->end = page->first + (kPageBytes - kPageHeader) / slotBytes * slotBytes;
                page->used = 0;
                page->slotBytes = static_cast<std::uint32_t>(slotBytes);
                POR_POOL_POISON(page->first, page->end - page->first);
                return page;
            }

            void* TakeSlot(Page* page)
            {
                if (page->bump != page->end)
                {
                    char* const slot = page->bump;
                    page->bump += page->slotBytes;
                    ++page->used;
                    POR_POOL_UNPOISON(slot, page->slotBytes);
                    *reinterpret_cast<Page**>(slot) = page;
                    return slot + kHeader;
                }
                if (FreeSlot* const slot = page->free)
                {
                    page->free = ReadNext(slot);
                    ++page->used;
                    POR_POOL_UNPOISON(slot, page->slotBytes - kHeader);
                    return slot;
                }
                return nullptr;
            }

            // The current page is full: take back what other threads freed,
            // then look at a few more pages of the ring, then take a new one.
            void* RefillAndTake(Heap* heap, std::size_t index)
            {
                SizeClass& sizeClass = heap->classes[index];
                if (Page* const current = sizeClass.current)
                {
                    CollectRemote(current);
                    if (void* const block = TakeSlot(current))
                        return block;
                    // Round the ring from where the last look ended, so that
                    // every page is seen in turn.
                    Page* page = sizeClass.cursor ? sizeClass.cursor : current->next;
                    for (unsigned scanned = 0; scanned < kPagesScanned; ++scanned)
                    {
                        if (page == current)
                            page = page->next;
                        if (page == current)
                            break;
                        Page* const next = page->next;
                        sizeClass.cursor = next;
                        CollectRemote(page);
                        if (page->used == 0)
                        {
                            Unlink(sizeClass, page);
                            ReleasePage(page);
                        }
                        else if (page->free)
                        {
                            sizeClass.current = page;
                            return TakeSlot(page);
                        }
                        page = next;
                    }
                }
                Page* const page = NewPage(heap, kHeader + index * kGranule);
                if (Page* const current = sizeClass.current)
                {
                    // After the current one, so that the ring is walked in the
                    // order the pages were filled.
                    page->next = current->next;
                    page->previous = current;
                    current->next->previous = page;
                    current->next = page;
                }
                sizeClass.current = page;
                return TakeSlot(page);
            }

            // The owner has ended: pages still holding objects are left to the
            // threads that free them.
            void Abandon(Page* page)
            {
                CollectRemote(page);
                std::uint32_t live = page->used;
                if (live != 0)
                {
                    page->owner.store(nullptr, std::memory_order_relaxed);
                    std::uintptr_t list = page->remote.load(std::memory_order_acquire);
                    for (;;)
                    {
                        live = page->used;
                        for (FreeSlot* slot = reinterpret_cast<FreeSlot*>(list); slot; slot = ReadNext(slot))
                            --live;
                        page->abandonedLive.store(live, std::memory_order_relaxed);
                        if (page->remote.compare_exchange_weak(
                                list, kAbandoned, std::memory_order_acq_rel, std::memory_order_acquire))
                            break;
                    }
                }
                if (live == 0)
                    ReleasePage(page);
            }

            void DestroyHeap(Heap* heap)
            {
                for (SizeClass& sizeClass : heap->classes)
                {
                    Page* page = sizeClass.current;
                    if (!page)
                        continue;
                    do
                    {
                        Page* const next = page->next;
                        Abandon(page);
                        page = next;
                    } while (page != sizeClass.current);
                    sizeClass.current = nullptr;
                    sizeClass.cursor = nullptr;
                }
                heap->~Heap();
                ::operator delete(heap);
            }

            struct HeapReaper
            {
                bool armed;

                ~HeapReaper()
                {
                    t_ended = true;
                    t_poolHeap = nullptr;
                    if (Heap* const heap = t_poolOwnHeap)
                    {
                        t_poolOwnHeap = nullptr;
                        DestroyHeap(heap);
                    }
                }
            };

            thread_local HeapReaper t_reaper;

            UnitMemory DefaultMemory()
            {
#if defined(__SANITIZE_ADDRESS__)
                return UnitMemory::Global;
#else
                static const UnitMemory memory = POR_POOL_UNDER_MEMCHECK() ? UnitMemory::Global : UnitMemory::Pooled;
                return memory;
#endif
            }

            UnitMemory ThreadMemory()
            {
                if (!t_memory)
                    t_memory = static_cast<unsigned char>(1 + static_cast<unsigned>(DefaultMemory()));
                return static_cast<UnitMemory>(t_memory - 1);
            }

            void* AllocateGlobal(std::size_t size)
            {
                char* const block = static_cast<char*>(::operator new(kHeader + size));
                *reinterpret_cast<Page**>(block) = nullptr;
                return block + kHeader;
            }

            void FreeRemote(Page* page, void* block)
            {
                FreeSlot* const slot = SlotLink(block);
                std::uintptr_t list = page->remote.load(std::memory_order_acquire);
                for (;;)
                {
                    if (list & kAbandoned)
                    {
                        if (page->abandonedLive.fetch_sub(1, std::memory_order_acq_rel) == 1)
                            ReleasePage(page);
                        return;
                    }
                    POR_POOL_UNPOISON(slot, sizeof(FreeSlot));
                    slot->next = reinterpret_cast<FreeSlot*>(list);
                    POR_POOL_POISON(slot, page->slotBytes - kHeader);
                    if (page->remote.compare_exchange_weak(list, reinterpret_cast<std::uintptr_t>(slot),
                            std::memory_order_release, std::memory_order_acquire))
                        return;
                }
            }
        }

        namespace Pool
        {
            __thread Heap* t_poolHeap = nullptr;
            __thread Heap* t_poolOwnHeap = nullptr;

            void* AllocateSlowly(std::size_t size)
            {
                if (Heap* const heap = t_poolHeap)
                    if (size <= kLargestPooled)
                    {
                        const std::size_t index = (size + kGranule - 1) / kGranule;
                        if (Page* const page = heap->classes[index].current)
                            if (void* const block = TakeSlot(page))
                                return block;
                        return RefillAndTake(heap, index);
                    }
                if (size > kLargestPooled || t_ended || ThreadMemory() == UnitMemory::Global)
                    return AllocateGlobal(size);
                if (!t_poolOwnHeap)
                {
                    Heap* const heap = new (::operator new(sizeof(Heap))) Heap();
                    t_poolOwnHeap = heap;
                    // The first use registers the reaper's destruction at thread exit.
                    t_reaper.armed = true;
                }
                t_poolHeap = t_poolOwnHeap;
                return AllocateSlowly(size);
            }

            void FreeSlowly(void* block) noexcept
            {
                if (!block)
                    return;
                char* const slot = static_cast<char*>(block) - kHeader;
                Page* const page = *reinterpret_cast<Page**>(slot);
                if (!page)
                {
                    ::operator delete(slot);
                    return;
                }
                Heap* const heap = t_poolOwnHeap;
                if (!heap || page->owner.load(std::memory_order_relaxed) != heap)
                {
                    FreeRemote(page, block);
                    return;
                }
                FreeSlot* const link = SlotLink(block);
                link->next = page->free;
                POR_POOL_POISON(block, page->slotBytes - kHeader);
                page->free = link;
                if (--page->used == 0)
                    PageEmptied(heap, page);
            }

            void PageEmptied(Heap* heap, Page* page) noexcept
            {
                EmptyPage(heap->classes[(page->slotBytes - kHeader) / kGranule], page);
            }
        }

        UnitMemory SetThreadUnitMemory(UnitMemory memory)
        {
            const UnitMemory previous = ThreadMemory();
            t_memory = static_cast<unsigned char>(1 + static_cast<unsigned>(memory));
            // The next allocation takes the rare path and picks the heap up
            // again when pooled.
            t_poolHeap = nullptr;
            return previous;
        }

        std::size_t GetUnitPoolPages() { return g_pages.load(std::memory_order_relaxed); }
    }
}
