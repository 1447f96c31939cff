#include "common/OrderedDrainer.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace Common
{
    namespace
    {
        thread_local DeferredDrains* t_deferred = nullptr;
    }

    OrderedDrainer::OrderedDrainer() : m_draining(false) {}

    OrderedDrainer::~OrderedDrainer() {}

    void OrderedDrainer::Append(Task task)
    {
        MutexLock lock(m_lock);
        m_tasks.push_back(Task());
        m_tasks.back().swap(task);
    }

    void OrderedDrainer::Drain()
    {
        if (DeferredDrains::Defer(*this))
            return;
        {
            MutexLock lock(m_lock);
            if (m_draining)
                return;
            m_draining = true;
        }
        std::exception_ptr failure;
        for (;;)
        {
            // Taken out under the lock, run and freed outside it.
            Task task;
            {
                MutexLock lock(m_lock);
                if (m_tasks.empty())
                {
                    m_draining = false;
                    break;
                }
                task.swap(m_tasks.front());
                m_tasks.pop_front();
            }
            try
            {
                task();
            }
            catch (...)
            {
                // The others still run: their callers have returned.
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    }

    DeferredDrains::DeferredDrains() : m_outer(t_deferred), m_active(true)
    {
        // Noting a drainer then needs no allocation, which could fail under
        // the caller's lock.
        m_noted.reserve(4U);
        t_deferred = this;
    }

    DeferredDrains::~DeferredDrains()
    {
        if (!m_active)
            return;
        try
        {
            Run();
        }
        catch (...)
        {
        }
    }

    bool DeferredDrains::Defer(OrderedDrainer& drainer)
    {
        DeferredDrains* const scope = t_deferred;
        if (!scope)
            return false;
        if (std::find(scope->m_noted.begin(), scope->m_noted.end(), &drainer) == scope->m_noted.end())
            scope->m_noted.push_back(&drainer);
        return true;
    }

    void DeferredDrains::Leave() noexcept
    {
        // Scopes end in reverse order of their start on their thread.
        t_deferred = m_outer;
        m_active = false;
    }

    void DeferredDrains::Run()
    {
        if (!m_active)
            return;
        Leave();
        std::vector<OrderedDrainer*> noted;
        noted.swap(m_noted);
        std::exception_ptr failure;
        for (OrderedDrainer* const drainer : noted)
        {
            try
            {
                drainer->Drain();
            }
            catch (...)
            {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    }
}
