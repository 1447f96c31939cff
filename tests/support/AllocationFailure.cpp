/*
 * Replaces the program's global operator new and delete with versions over malloc and free that
 * can refuse a request. The injector's constructor arms thread-local counters, each allocation on
 * that thread consults them, and the destructor disarms them, so other threads allocate as usual.
 * The counters belong to the thread and not to the object: use one injector at a time per thread,
 * and destroy it on the thread that made it.
 */
#include "support/AllocationFailure.h"

#include "por/UnitPool.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local bool t_active = false;
    thread_local std::size_t t_skip = 0;
    thread_local std::size_t t_remaining = 0;
    thread_local std::size_t t_failures = 0;
    thread_local std::size_t t_minimumSize = 0;
    thread_local Por::Detail::UnitMemory t_unitMemory = Por::Detail::UnitMemory::Pooled;

    bool ShouldFail(std::size_t size)
    {
        // Requests below the minimum size neither use up a skip nor count as failures. With skip 2
        // and count 1, the first two eligible requests succeed, the third fails, and later ones
        // succeed because t_remaining is 0.
        if (!t_active || size < t_minimumSize)
            return false;
        if (t_skip)
        {
            --t_skip;
            return false;
        }
        if (!t_remaining)
            return false;
        --t_remaining;
        ++t_failures;
        return true;
    }

    void* Allocate(std::size_t size)
    {
        if (ShouldFail(size))
            return nullptr;
        // malloc(0) may return null, which the callers would take for a failure, so an empty
        // request asks for one byte.
        return std::malloc(size ? size : 1);
    }
}

namespace TestSupport
{
    AllocationFailureInjector::AllocationFailureInjector(std::size_t skip, std::size_t count, std::size_t minimumSize)
    {
        t_minimumSize = minimumSize;
        t_skip = skip;
        t_remaining = count;
        t_failures = 0;
        t_active = true;
        // Units, properties and traits then take one global allocation each,
        // so that each can fail on its own.
        t_unitMemory = Por::Detail::SetThreadUnitMemory(Por::Detail::UnitMemory::Global);
    }

    AllocationFailureInjector::~AllocationFailureInjector()
    {
        t_active = false;
        Por::Detail::SetThreadUnitMemory(t_unitMemory);
    }

    std::size_t AllocationFailureInjector::GetFailures() const { return t_failures; }
}

void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
