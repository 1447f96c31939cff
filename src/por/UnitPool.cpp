#include "por/UnitPool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
            const std::size_t kPageHeader = (sizeof(Page) + 15) / 16 * 16;

            std::atomic<std::size_t> g_pages{0};

            // 0: not chosen yet, else 1 + UnitMemory.
            __thread unsigned char t_memory = 0;
            __thread bool t_ended = false;

            std::size_t ClassOf(const Page* page) { return (page->slotBytes - kHeader) / kGranule; }

            void ReleasePage(Page* page)
            {
                POR_POOL_UNPOISON(page, kPageBytes);
                page->~Page();
                ::operator delete(page);
                g_pages.fetch_sub(1, std::memory_order_relaxed);
            }

            void DropHeapReference(Heap* heap)
            {
                if (heap->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
                {
                    heap->~Heap();
                    ::operator delete(heap);
                }
            }

            FreeSlot* SlotLink(void* block) { return static_cast<FreeSlot*>(block); }

            FreeSlot* ReadNext(FreeSlot* slot)
            {
                POR_POOL_UNPOISON(slot, sizeof(FreeSlot));
                FreeSlot* const next = slot->next;
                POR_POOL_POISON(slot, sizeof(FreeSlot));
                return next;
            }

            // Moves the slots freed through the shared path into the owner's
            // list; their frees are counted in `outstanding` already.
            void CollectRemote(Page* page)
            {
                FreeSlot* slot = page->remote.exchange(nullptr, std::memory_order_acquire);
                while (slot)
                {
                    FreeSlot* const next = ReadNext(slot);
                    POR_POOL_UNPOISON(slot, sizeof(FreeSlot));
                    slot->next = page->free;
                    POR_POOL_POISON(slot, sizeof(FreeSlot));
                    page->free = slot;
                    slot = next;
                }
            }

            // Under the heap's lock.
            void Link(SizeClass& sizeClass, Page* page)
            {
                Page* const after = sizeClass.current ? sizeClass.current : sizeClass.anchor;
                if (!after)
                {
                    page->next = page;
                    page->previous = page;
                    sizeClass.anchor = page;
                    return;
                }
                // After the current one, so that the ring is walked in the
                // order the pages were filled.
                page->next = after->next;
                page->previous = after;
                after->next->previous = page;
                after->next = page;
            }

            // Under the heap's lock.
            void Unlink(SizeClass& sizeClass, Page* page)
            {
                if (sizeClass.current == page)
                    sizeClass.current = nullptr;
                if (page->next == page)
                {
                    sizeClass.anchor = nullptr;
                    sizeClass.cursor = nullptr;
                    return;
                }
                page->previous->next = page->next;
                page->next->previous = page->previous;
                if (sizeClass.anchor == page)
                    sizeClass.anchor = page->next;
                if (sizeClass.cursor == page)
                    sizeClass.cursor = page->next;
            }

            // The last object of a page that is no heap's current one is gone.
            void GiveBack(Page* page)
            {
                Heap* const heap = page->home;
                {
                    std::lock_guard<std::mutex> lock(heap->lock);
                    Unlink(heap->classes[ClassOf(page)], page);
                }
                ReleasePage(page);
                DropHeapReference(heap);
            }

            // The owner stops taking objects from its current page, under the
            // heap's lock: from now on every free of the page counts down, and
            // the page goes back with its last object, here if it has none.
            void Retire(Heap* heap, SizeClass& sizeClass, Page* page)
            {
                page->owner.store(nullptr, std::memory_order_relaxed);
                sizeClass.current = nullptr;
                const std::uint32_t trade = page->used - kCurrentBias;
                if (page->outstanding.fetch_add(trade, std::memory_order_acq_rel) + trade != 0)
                    return;
                Unlink(sizeClass, page);
                ReleasePage(page);
                // The thread's own reference keeps the heap.
                heap->references.fetch_sub(1, std::memory_order_relaxed);
            }

            // Makes a page of the ring current again, unless its last object
            // is going, in which case its freer gives it back. Under the lock.
            bool Adopt(Heap* heap, Page* page)
            {
                std::uint32_t live = page->outstanding.load(std::memory_order_acquire);
                while (live != 0)
                {
                    if (page->outstanding.compare_exchange_weak(
                            live, kCurrentBias, std::memory_order_acq_rel, std::memory_order_acquire))
                    {
                        page->used = live;
                        page->owner.store(heap, std::memory_order_relaxed);
                        CollectRemote(page);
                        return true;
                    }
                }
                return false;
            }

            Page* NewPage(Heap* heap, std::size_t slotBytes)
            {
                void* const memory = ::operator new(kPageBytes);
                g_pages.fetch_add(1, std::memory_order_relaxed);
                heap->references.fetch_add(1, std::memory_order_relaxed);
                Page* const page = new (memory) Page;
                page->owner.store(heap, std::memory_order_relaxed);
                page->remote.store(nullptr, std::memory_order_relaxed);
                page->outstanding.store(kCurrentBias, std::memory_order_relaxed);
                page->home = heap;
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

            bool HasRoom(const Page* page)
            {
                return page->bump != page->end || page->free || page->remote.load(std::memory_order_relaxed);
            }

            // The current page is full: take back what was freed through the
            // shared path, else retire it and make current a page of the ring
            // with room, or a new one.
            void* RefillAndTake(Heap* heap, std::size_t index)
            {
                SizeClass& sizeClass = heap->classes[index];
                std::lock_guard<std::mutex> lock(heap->lock);
                if (Page* const current = sizeClass.current)
                {
                    CollectRemote(current);
                    if (void* const block = TakeSlot(current))
                        return block;
                    Retire(heap, sizeClass, current);
                }
                // Round the ring from where the last look ended, so that every
                // page is seen in turn.
                Page* const start = sizeClass.cursor ? sizeClass.cursor : sizeClass.anchor;
                Page* page = start;
                for (unsigned scanned = 0; page && scanned < kPagesScanned; ++scanned)
                {
                    Page* const next = page->next;
                    sizeClass.cursor = next;
                    if (HasRoom(page) && Adopt(heap, page))
                    {
                        sizeClass.current = page;
                        if (void* const block = TakeSlot(page))
                            return block;
                        Retire(heap, sizeClass, page);
                    }
                    if (next == start)
                        break;
                    page = next;
                }
                Page* const fresh = NewPage(heap, kHeader + index * kGranule);
                Link(sizeClass, fresh);
                sizeClass.current = fresh;
                return TakeSlot(fresh);
            }

            // The owner has ended: its current pages are retired, and every
            // page left goes back with its last object.
            void DestroyHeap(Heap* heap)
            {
                {
                    std::lock_guard<std::mutex> lock(heap->lock);
                    for (SizeClass& sizeClass : heap->classes)
                    {
                        if (Page* const current = sizeClass.current)
                            Retire(heap, sizeClass, current);
                        sizeClass.cursor = nullptr;
                    }
                }
                DropHeapReference(heap);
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

#if !defined(__SANITIZE_ADDRESS__)
            bool GlobalAsked()
            {
                const char* const asked = std::getenv("VQA_UNIT_MEMORY");
                return asked && std::strcmp(asked, "global") == 0;
            }
#endif

            UnitMemory DefaultMemory()
            {
#if defined(__SANITIZE_ADDRESS__)
                return UnitMemory::Global;
#else
                // VQA_UNIT_MEMORY=global gives heap profiles each unit as a
                // block of its own, to charge every holder its objects.
                static const UnitMemory memory = POR_POOL_UNDER_MEMCHECK() || GlobalAsked() ? UnitMemory::Global
                                                                                             : UnitMemory::Pooled;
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

            // A free by a thread other than the owner, or of a page that is no
            // heap's current one. The page is not touched once the count is
            // down, unless this free took it to zero.
            void FreeShared(Page* page, void* block)
            {
                FreeSlot* const slot = SlotLink(block);
                const std::size_t poisoned = page->slotBytes - kHeader;
                FreeSlot* list = page->remote.load(std::memory_order_relaxed);
                for (;;)
                {
                    POR_POOL_UNPOISON(slot, sizeof(FreeSlot));
                    slot->next = list;
                    POR_POOL_POISON(slot, poisoned);
                    if (page->remote.compare_exchange_weak(
                            list, slot, std::memory_order_release, std::memory_order_relaxed))
                        break;
                }
                if (page->outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1)
                    GiveBack(page);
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
                    heap->references.store(1, std::memory_order_relaxed);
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
                    FreeShared(page, block);
                    return;
                }
                FreeSlot* const link = SlotLink(block);
                link->next = page->free;
                POR_POOL_POISON(block, page->slotBytes - kHeader);
                page->free = link;
                if (--page->used == 0)
                    PageEmptied(heap, page);
            }

            // The owner's current page has no object left, none freed through
            // the shared path either: it starts over from its first slot.
            void PageEmptied(Heap*, Page* page) noexcept
            {
                page->free = nullptr;
                page->bump = page->first;
                POR_POOL_POISON(page->first, page->end - page->first);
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
