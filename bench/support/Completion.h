#pragma once

#include "async/Job.h"

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace BenchSupport
{
    // Lets the benchmark thread wait for one notification from another thread;
    // each Wait re-arms it for the next iteration.
    class Signal
    {
    public:
        void Notify()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
            m_changed.notify_all();
        }
        void Wait()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return m_done; });
            m_done = false;
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_done = false;
    };

    // The client of a measured action: the benchmark thread waits for its completion.
    class Done : public Async::ActionHandler
    {
    public:
        void Complete(const Common::Error&) override { m_signal.Notify(); }
        void Wait() { m_signal.Wait(); }

    private:
        Signal m_signal;
    };

    // For set-ups where everything completes before it returns: no service,
    // no waiting. A failure or a pending completion ends the benchmark.
    class CheckedAtOnce : public Async::ActionHandler
    {
    public:
        void Complete(const Common::Error& result) override
        {
            completed = true;
            if (!result.IsEmpty())
                throw std::runtime_error("operation failed");
        }
        bool completed = false;
    };

    template <class Call>
    void Run(const Call& call)
    {
        CheckedAtOnce checked;
        const boost::shared_ptr<Async::Job> job = call(checked);
        if (!checked.completed)
            throw std::runtime_error("operation did not complete at once");
    }
}
