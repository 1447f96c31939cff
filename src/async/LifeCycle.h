#pragma once

#include "async/Job.h"
#include "async/WithdrawableRelay.h"
#include "common/MakeShared.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <new>
#include <utility>

namespace Async
{
    namespace Detail
    {
        // The deleter of a job handle that keeps a further object alive: when
        // the last copy of the handle goes, the job is released first, then
        // the data, so that a cancel the release makes completes into data
        // that still lives.
        template <class J, class H>
        class LifeCycleCompletion
        {
        public:
            LifeCycleCompletion(const boost::shared_ptr<J>& job, const H& data) : m_job(job), m_data(data) {}

            void operator()(J*)
            {
                boost::shared_ptr<J> job;
                job.swap(m_job);
                H data = m_data;
                m_data = H();
                job.reset();
            }

        private:
            boost::shared_ptr<J> m_job;
            H m_data;
        };

        // A few blocks set aside at load for the handles that the heap cannot
        // give when memory has run out.
        void* AllocateReserveBlock(std::size_t size);
        void FreeReserveBlock(void* block);
        const int kLifeCycleAttempts = 8;

        template <class T>
        class ReserveAllocator
        {
        public:
            typedef T value_type;

            ReserveAllocator() {}
            template <class U>
            ReserveAllocator(const ReserveAllocator<U>&)
            {
            }

            T* allocate(std::size_t count)
            {
                void* block = AllocateReserveBlock(count * sizeof(T));
                if (!block)
                    throw std::bad_alloc();
                return static_cast<T*>(block);
            }
            void deallocate(T* block, std::size_t) { FreeReserveBlock(block); }

            template <class U>
            bool operator==(const ReserveAllocator<U>&) const
            {
                return true;
            }
            template <class U>
            bool operator!=(const ReserveAllocator<U>&) const
            {
                return false;
            }
        };

        // A handle to the job that keeps the data alive as long as any copy
        // of it exists, and the job as long as the handle or the given one.
        // When memory has run out for eight tries the job is cancelled; the
        // data is still kept with the handle, since the job will complete
        // into whatever the data holds.
        template <class H>
        boost::shared_ptr<Job> MakeLifeCycleJob(const boost::shared_ptr<Job>& job, const H& data)
        {
            typedef LifeCycleCompletion<Job, H> Completion;
            for (int failures = 0;;)
            {
                try
                {
                    // On failure the deleter has already run on its copies.
                    return boost::shared_ptr<Job>(job.get(), Completion(job, data));
                }
                catch (const std::bad_alloc&)
                {
                    if (++failures == kLifeCycleAttempts)
                        break;
                }
            }
            if (job)
                job->Cancel();
            try
            {
                return boost::shared_ptr<Job>(job.get(), Completion(job, data), ReserveAllocator<Completion>());
            }
            catch (const std::bad_alloc&)
            {
            }
            // The reserve is used up as well: the data must outlive the job,
            // so it is kept for good.
            new (std::nothrow) H(data);
            return job;
        }

        // What a job started by StartLifeCycleJob keeps until its completion.
        template <class H>
        struct LifeCycleHold : private Common::NonCopyable
        {
            template <class... A>
            explicit LifeCycleHold(A&&... arguments) : data(std::forward<A>(arguments)...)
            {
            }

            H data;
            WithdrawableRelay relay;
        };

        // The deleter of the handle StartLifeCycleJob returns. It acts only
        // once the handle exists: a handle that could not be made lets go of
        // nothing.
        class ArmedWithdrawingRelease
        {
        public:
            ArmedWithdrawingRelease(WithdrawableRelay& relay, boost::shared_ptr<Job> job, boost::shared_ptr<void> hold)
                : m_release(relay, std::move(job), std::move(hold)), m_armed(false)
            {
            }

            void Arm() { m_armed = true; }

            void operator()(Job* job)
            {
                if (m_armed)
                    m_release(job);
            }

        private:
            WithdrawingRelease m_release;
            bool m_armed;
        };

        // Starts an operation whose handler is a relay in front of the
        // client, and keeps the data alive until the operation's completion
        // has arrived, however late a cancel makes it come. The last copy of
        // the returned handle withdraws the client and cancels the operation
        // if it still runs: the client is then not completed. An exception
        // of the start leaves, and nothing is kept.
        template <class H, class F>
        boost::shared_ptr<Job> StartHeldLifeCycleJob(
            const boost::shared_ptr<LifeCycleHold<H>>& hold, ActionHandler& client, const F& start)
        {
            hold->relay.Arm(client, hold);
            boost::shared_ptr<Job> job;
            try
            {
                job = start(static_cast<ActionHandler&>(hold->relay));
            }
            catch (...)
            {
                hold->relay.Disarm();
                throw;
            }
            // Over inside the start: there is nothing to withdraw, nor to keep.
            if (!job && hold->relay.IsOver())
                return job;
            for (int failures = 0; failures < kLifeCycleAttempts; ++failures)
            {
                try
                {
                    const boost::shared_ptr<Job> handle(job.get(), ArmedWithdrawingRelease(hold->relay, job, hold));
                    boost::get_deleter<ArmedWithdrawingRelease>(handle)->Arm();
                    return handle;
                }
                catch (const std::bad_alloc&)
                {
                }
            }
            // Without a handle of its own the job still lives until its
            // completion, held by the relay; only the client cannot be
            // withdrawn.
            return job;
        }

        template <class H, class F>
        boost::shared_ptr<Job> StartLifeCycleJob(const H& data, ActionHandler& client, const F& start)
        {
            return StartHeldLifeCycleJob(Common::MakeShared<LifeCycleHold<H>>(data), client, start);
        }

        // The same with a handler of type D, made from the arguments in the
        // block that holds the relay, as the data and the operation's client.
        template <class D, class F, class... A>
        boost::shared_ptr<Job> StartLifeCycleJobThrough(const F& start, A&&... arguments)
        {
            const boost::shared_ptr<LifeCycleHold<D>> hold =
                Common::MakeShared<LifeCycleHold<D>>(std::forward<A>(arguments)...);
            return StartHeldLifeCycleJob(hold, hold->data, start);
        }
    }
}
