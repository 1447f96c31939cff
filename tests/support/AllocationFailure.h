#pragma once

#include <cstddef>

namespace TestSupport
{
    // Makes operator new fail on this thread: the allocations after the first
    // `skip` ones throw std::bad_alloc (or return null for the nothrow forms),
    // `count` of them, while the injector lives. Only allocations of at least
    // `minimumSize` bytes count, so one can refuse large blocks alone. While it
    // lives, the thread's units, properties and traits bypass their pool and
    // take one global allocation each, so that each can fail on its own.
    class AllocationFailureInjector
    {
    public:
        explicit AllocationFailureInjector(
            std::size_t skip = 0, std::size_t count = static_cast<std::size_t>(-1), std::size_t minimumSize = 0);
        ~AllocationFailureInjector();
        AllocationFailureInjector(const AllocationFailureInjector&) = delete;
        AllocationFailureInjector& operator=(const AllocationFailureInjector&) = delete;

        std::size_t GetFailures() const;
    };
}
