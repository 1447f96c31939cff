#pragma once

#include "async/Errors.h"
#include "async/Job.h"
#include "common/MakeShared.h"
#include "common/Mutex.h"

#include <boost/shared_ptr.hpp>

#include <pthread.h>

#include <new>
#include <type_traits>
#include <utility>

namespace TestSupport
{
    class HeldJobInspector;
}

namespace Async
{
    // Stands between a held job and its client for the job's one completion,
    // and keeps the job's block alive until that completion has come (the
    // rule of Job.h).
    class CompletionRelay : public ActionHandler
    {
    public:
        CompletionRelay();

        void Complete(const Common::Error& result) override;

        // True once the client has had its result, or has been withdrawn.
        bool IsOver() const;

        // For the module's own client only, while the object that started
        // the job is being destroyed: the client is not called from now on.
        // A completion already under way on another thread is waited for;
        // inside that completion nothing is waited for.
        void Withdraw();

        // Before the job starts; the keep-alive goes with the completion.
        void Arm(ActionHandler& client, const boost::shared_ptr<void>& keepAlive);
        // After the start: the running job is kept until its completion.
        void Hold(const boost::shared_ptr<Job>& job);
        // The start failed: the client, unless it has had its result already.
        ActionHandler* Disarm();

    private:
        friend class TestSupport::HeldJobInspector;
        struct Waiter;

        mutable Common::Mutex m_mutex;
        ActionHandler* m_client VQA_GUARDED_BY(m_mutex);
        boost::shared_ptr<void> m_keepAlive VQA_GUARDED_BY(m_mutex);
        boost::shared_ptr<Job> m_running VQA_GUARDED_BY(m_mutex);
        // Set while the client's Complete runs.
        bool m_completing VQA_GUARDED_BY(m_mutex);
        pthread_t m_completingThread VQA_GUARDED_BY(m_mutex);
        Waiter* m_waiter VQA_GUARDED_BY(m_mutex);
    };

    // Starts operations whose job, and a value of T with it (Async::EmptyData
    // for none), lives until the
    // operation has completed, whoever holds the returned handle; the last
    // copy of the handle cancels the operation if it still runs. The client
    // is completed exactly once either way. When memory runs out before the
    // operation runs, the client completes with 0xFFF2 and the handle is
    // empty; nothing is thrown.
    class HeldJob
    {
    public:
        // The value of T made from the arguments, with the relay in its
        // block; `start` takes the value's handle and a handler, and returns
        // the operation's job (the value itself, for a job class).
        template <class T, class F, class... A>
        static boost::shared_ptr<Job> Start(ActionHandler& client, const F& start, A&&... arguments)
        {
            return StartHeld<T, false>(client, start, std::forward<A>(arguments)...);
        }

        // The same where the value is the operation's handler: T is an
        // ActionHandler that passes the result on to the client.
        template <class T, class F, class... A>
        static boost::shared_ptr<Job> StartThrough(ActionHandler& client, const F& start, A&&... arguments)
        {
            static_assert(std::is_base_of<ActionHandler, T>::value, "the value is the operation's handler");
            return StartHeld<T, true>(client, start, std::forward<A>(arguments)...);
        }

        // For the module's own client of a handle that Start returned (see
        // CompletionRelay::Withdraw). An empty handle or another job's
        // withdraws nothing.
        static void Withdraw(const boost::shared_ptr<Job>& handle);

    private:
        friend class TestSupport::HeldJobInspector;

        // The value with the relay in one block; a job class keeps its own
        // shared handle source.
        template <class T>
        struct Block : T
        {
            template <class... A>
            explicit Block(A&&... arguments) : T(std::forward<A>(arguments)...)
            {
            }

            CompletionRelay heldRelay;
        };

        // The deleter of the handles given out: the last copy cancels the
        // job while it runs. Made before the start, given the job after it.
        class Release
        {
        public:
            Release(CompletionRelay& relay, const boost::shared_ptr<void>& block) : m_relay(&relay), m_block(block)
            {
            }

            void SetJob(const boost::shared_ptr<Job>& job) { m_job = job; }
            CompletionRelay& GetRelay() const { return *m_relay; }

            void operator()(const void*)
            {
                boost::shared_ptr<Job> job;
                job.swap(m_job);
                boost::shared_ptr<void> block;
                block.swap(m_block);
                if (job && !m_relay->IsOver())
                    job->Cancel();
            }

        private:
            CompletionRelay* m_relay;
            boost::shared_ptr<void> m_block;
            boost::shared_ptr<Job> m_job;
        };

        static boost::shared_ptr<Job> Refuse(ActionHandler& client);

        template <class T, bool Through, class F, class... A>
        static boost::shared_ptr<Job> StartHeld(ActionHandler& client, const F& start, A&&... arguments)
        {
            boost::shared_ptr<Block<T>> block;
            boost::shared_ptr<void> armed;
            try
            {
                block = Common::MakeShared<Block<T>>(std::forward<A>(arguments)...);
                armed = boost::shared_ptr<void>(static_cast<void*>(nullptr), Release(block->heldRelay, block));
            }
            catch (const std::bad_alloc&)
            {
                return Refuse(client);
            }
            CompletionRelay& relay = block->heldRelay;
            const boost::shared_ptr<T> value(block);
            if constexpr (Through)
                relay.Arm(static_cast<ActionHandler&>(static_cast<T&>(*block)), block);
            else
                relay.Arm(client, block);
            boost::shared_ptr<Job> job;
            try
            {
                job = start(value, static_cast<ActionHandler&>(relay));
            }
            catch (const std::bad_alloc&)
            {
                if (relay.Disarm())
                    return Refuse(client);
                return boost::shared_ptr<Job>();
            }
            catch (...)
            {
                relay.Disarm();
                throw;
            }
            // An operation that gives no job cannot be cancelled; it still
            // completes into the block the relay keeps.
            if (!job)
                return job;
            relay.Hold(job);
            boost::get_deleter<Release>(armed)->SetJob(job);
            return boost::shared_ptr<Job>(armed, job.get());
        }
    };
}
