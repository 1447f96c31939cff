/*
 * Counts heap bytes through the sanitizer runtime's malloc and free hooks and traps once the count
 * passes the limit. The counters are shared by the whole program, so budgets must not overlap:
 * each constructor restarts them.
 */
#include "AllocationBudget.h"

#include <sanitizer/allocator_interface.h>

#include <cstdio>

namespace
{
    // The fuzzer runs inputs on one thread, but allocations of other threads
    // reach the hooks too; they only add to the count.
    bool g_active = false;
    // Signed, because releasing memory allocated before the budget began can take the count below
    // zero.
    std::int64_t g_live = 0;
    std::int64_t g_peak = 0;
    std::int64_t g_limit = 0;

    void OnAllocation(const volatile void*, std::size_t size)
    {
        if (!g_active)
            return;
        g_live += static_cast<std::int64_t>(size);
        if (g_live > g_peak)
            g_peak = g_live;
        if (g_live > g_limit)
        {
            // Counting stops first, since printing may allocate and would enter this hook again.
            g_active = false;
            std::fprintf(stderr, "==allocation budget== %lld bytes live, over the budget of %lld for this input\n",
                static_cast<long long>(g_live), static_cast<long long>(g_limit));
            __builtin_trap();
        }
    }

    void OnRelease(const volatile void* pointer)
    {
        if (g_active && pointer)
            g_live -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
    }

    bool Install() { return __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnRelease) != 0; }
}

namespace Fuzz
{
    AllocationBudget::AllocationBudget(std::uint64_t limit)
    {
        // The hooks are installed once and stay; later budgets only reset the counters.
        static const bool installed = Install();
        if (!installed)
            __builtin_trap();
        g_live = 0;
        g_peak = 0;
        g_limit = static_cast<std::int64_t>(limit);
        // Set last, so that counting starts from the fresh values.
        g_active = true;
    }

    AllocationBudget::~AllocationBudget() { g_active = false; }

    std::uint64_t AllocationBudget::GetPeak() const { return static_cast<std::uint64_t>(g_peak); }
}
