#pragma once

#include "async/JobControl.h"
#include "async/Service.h"
#include "common/Mutex.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace Async
{
    namespace Detail
    {
        class SemaphoreLogic;
    }

    // Limits how many bound actions run at once. A bound action that finds no
    // free slot waits in a first-in-first-out queue and is started, inside
    // the thread environment of its requester, by the thread that completes
    // the action whose slot it takes. No thread blocks.
    class Semaphore
    {
    public:
        // One slot.
        Semaphore();
        // Waiting and running requests keep the semaphore's logic alive.
        ~Semaphore();
        Semaphore(const Semaphore&) = delete;
        Semaphore& operator=(const Semaphore&) = delete;

        // The returned action owns the given one; execute it once.
        std::auto_ptr<Action> Bind(std::auto_ptr<Action> action);

    private:
        boost::shared_ptr<Detail::SemaphoreLogic> m_logic;
    };

    namespace Detail
    {
        class SemaphoreLogic : public boost::enable_shared_from_this<SemaphoreLogic>
        {
        public:
            class SemaphoreJob;

            // 0: unlimited.
            explicit SemaphoreLogic(std::uint32_t capacity);
            SemaphoreLogic(const SemaphoreLogic&) = delete;
            SemaphoreLogic& operator=(const SemaphoreLogic&) = delete;

            // Starts the action now when a slot is free and nobody waits for
            // one, otherwise queues it. Throws boost::bad_weak_ptr when no
            // shared handle owns the logic.
            boost::shared_ptr<Job> Execute(std::auto_ptr<Action> action, ActionHandler& handler);

        private:
            // True when the job took a slot (or needs none); false when queued.
            bool TryAcquire(const boost::shared_ptr<SemaphoreJob>& job);
            void RunNow(SemaphoreJob& job);
            // Under the mutex: the oldest request with a client, which becomes
            // its running client; the request then holds a slot.
            boost::shared_ptr<SemaphoreJob> TakeNext() VQA_REQUIRES(m_mutex);
            bool StartNext();
            void StartPending();
            void Release(std::uint32_t runner);

            const std::uint32_t m_capacity;
            // Guards the holders' count and the waiting requests.
            Common::Mutex m_mutex;
            std::uint32_t m_held VQA_GUARDED_BY(m_mutex);
            std::deque<boost::shared_ptr<SemaphoreJob>> m_waiting VQA_GUARDED_BY(m_mutex);
        };

        class SemaphoreLogic::SemaphoreJob : public BaseJob, public ActionHandler
        {
        public:
            SemaphoreJob(const boost::shared_ptr<SemaphoreLogic>& logic, std::auto_ptr<Action> action,
                ActionHandler& client, const boost::shared_ptr<ThreadEnvironment>& environment);

            EntityDescription Describe() const override;
            // A queued request completes at once with 0xF90002 and never
            // starts; a started one is cancelled through its action.
            void Cancel() override;
            void Complete(const Common::Error& result) override;

        private:
            friend class SemaphoreLogic;

            static const std::uint32_t kNoRunner = 0xFFFFFFFFU;

            // Performs the action on the calling thread for the running client.
            void Start();

            boost::shared_ptr<SemaphoreLogic> m_logic;
            std::auto_ptr<Action> m_action;
            boost::shared_ptr<ThreadEnvironment> m_environment;
            // Taken exactly once, by the start or by Cancel.
            std::atomic<ActionHandler*> m_pendingClient;
            ActionHandler* m_runningClient;
            JobControl m_control;
            // The thread inside the start of the action; a completion on it
            // leaves the next starts to that thread's loop.
            std::atomic<std::uint32_t> m_runner;
        };
    }
}
