/*
 * Carries one result from a running job to its client and keeps the job's memory alive until then.
 * Arm sets the client and the keep-alive before the start, and Hold adds the job after it.
 * Complete, Disarm and Withdraw each take the client away under the mutex, so that one of them
 * gets it. The client is called, and the holds are let go, after the mutex is unlocked.
 */
#include "async/HeldJob.h"

#include "async/Completion.h"

#include <condition_variable>
#include <mutex>

namespace Async
{
    // Lives on a withdrawing thread's stack while a completion on another
    // thread runs; the completing thread signals it under its own mutex, so
    // that it is not destroyed before that thread is done with it.
    struct CompletionRelay::Waiter
    {
        Waiter() : done(false) {}

        std::mutex mutex;
        std::condition_variable condition;
        bool done;
    };

    CompletionRelay::CompletionRelay()
        : m_client(nullptr), m_completing(false), m_completingThread(), m_waiter(nullptr)
    {
    }

    void CompletionRelay::Arm(ActionHandler& client, const boost::shared_ptr<void>& keepAlive)
    {
        Common::MutexLock lock(m_mutex);
        m_client = &client;
        m_keepAlive = keepAlive;
    }

    void CompletionRelay::Hold(const boost::shared_ptr<Job>& job)
    {
        Common::MutexLock lock(m_mutex);
        // An empty keep-alive means the completion came during the start. A job stored now would
        // stay held, as no later completion would release it.
        if (m_keepAlive)
            m_running = job;
    }

    ActionHandler* CompletionRelay::Disarm()
    {
        ActionHandler* client;
        boost::shared_ptr<void> kept;
        boost::shared_ptr<Job> running;
        {
            Common::MutexLock lock(m_mutex);
            client = m_client;
            m_client = nullptr;
            if (client)
            {
                kept.swap(m_keepAlive);
                running.swap(m_running);
            }
        }
        return client;
    }

    void CompletionRelay::Complete(const Common::Error& result)
    {
        // These may be the last holds of the job and of this relay; the job
        // goes first.
        boost::shared_ptr<void> kept;
        boost::shared_ptr<Job> running;
        ActionHandler* client;
        {
            Common::MutexLock lock(m_mutex);
            kept.swap(m_keepAlive);
            running.swap(m_running);
            client = m_client;
            m_client = nullptr;
            // Taking the client and setting the mark under one lock leaves Withdraw no gap: it
            // either removes the client in time or sees the completion under way.
            if (client)
            {
                m_completing = true;
                m_completingThread = pthread_self();
            }
        }
        if (!client)
            return;
        client->Complete(result);
        Waiter* waiter;
        {
            Common::MutexLock lock(m_mutex);
            m_completing = false;
            waiter = m_waiter;
            m_waiter = nullptr;
        }
        if (waiter)
        {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            waiter->done = true;
            waiter->condition.notify_one();
        }
    }

    bool CompletionRelay::IsOver() const
    {
        Common::MutexLock lock(m_mutex);
        return !m_client;
    }

    void CompletionRelay::Withdraw()
    {
        Waiter waiter;
        {
            Common::MutexLock lock(m_mutex);
            m_client = nullptr;
            if (!m_completing || pthread_equal(m_completingThread, pthread_self()))
                return;
            // Registered under the lock that found m_completing set, so Complete cannot pass its
            // second lock without seeing the waiter. If it signals before the wait below begins,
            // the predicate finds done already true.
            m_waiter = &waiter;
        }
        std::unique_lock<std::mutex> lock(waiter.mutex);
        waiter.condition.wait(lock, [&waiter] { return waiter.done; });
    }

    boost::shared_ptr<Job> HeldJob::Refuse(ActionHandler& client)
    {
        return CompleteWithError(client, OutOfMemoryError());
    }

    void HeldJob::Withdraw(const boost::shared_ptr<Job>& handle)
    {
        // The handle points at the job but shares its count with StartHeld's armed pointer, so the
        // Release deleter is found there. Another deleter or an empty handle gives null.
        if (Release* const release = boost::get_deleter<Release>(handle))
            release->GetRelay().Withdraw();
    }
}
