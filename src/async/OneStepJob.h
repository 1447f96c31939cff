#pragma once

#include "async/Gateway.h"
#include "async/JobControl.h"
#include "common/Mutex.h"

#include <boost/weak_ptr.hpp>

#include <atomic>
#include <memory>

namespace Async
{
    // A job whose work is one action; the client receives the action's
    // result mapped through ProcessResult. Created by shared pointer and
    // started once by its creator.
    class OneStepJob : public BaseJob, public ActionHandler
    {
    public:
        OneStepJob() : m_client(nullptr) {}

        void Cancel() override { m_control.Cancel(); }
        virtual Common::Error OnSuccess() { return Common::GetEmptyError(); }
        // OnSuccess() for a success, the result itself otherwise.
        virtual Common::Error ProcessResult(const Common::Error& result);
        // Whatever ProcessResult throws becomes the client's result.
        void Complete(const Common::Error& result) override;

        void Start(Action& action, ActionHandler& client);

    private:
        ActionHandler* m_client;
        JobControl m_control;
    };

    // A one-step job for whose completion one further party can wait.
    class WaitCompletionJob : public OneStepJob
    {
    public:
        WaitCompletionJob() : m_completed(0), m_waiter(nullptr) {}

        // The handler learns that the action has completed, not its result.
        boost::shared_ptr<Job> Wait(ActionHandler& handler);
        Common::Error ProcessResult(const Common::Error& result) override;

        class CompletionJob;

    private:
        Common::Mutex m_mutex;
        std::uint32_t m_completed;
        std::atomic<ActionHandler*> m_waiter;
    };

    // The job of a waiter; its Cancel withdraws the waiter only.
    class WaitCompletionJob::CompletionJob : public BaseJob
    {
    public:
        explicit CompletionJob(WaitCompletionJob& job) : m_job(&job) {}

        EntityDescription Describe() const override;
        void Cancel() override;

    private:
        WaitCompletionJob* m_job;
    };

    // Forwards a completion to its target and lets any number of waiters
    // learn that it has arrived.
    class WaitCompletionHandler : public ActionHandler
    {
    public:
        WaitCompletionHandler();
        explicit WaitCompletionHandler(ActionHandler& target);

        void Complete(const Common::Error& result) override;
        // Completed with success once the target has had the result; the
        // job keeps the wait alive.
        boost::shared_ptr<Job> Wait(ActionHandler& handler);
        // Until the target has had the result, a wait waits.
        bool IsPending() const;

        // A gate born held; the completion releases it.
        struct Logic
        {
            Logic() : passed(false), gate(hold) {}

            std::atomic<bool> passed;
            std::auto_ptr<Gateway::Flag> hold;
            Gateway gate;
        };

    private:
        ActionHandler* m_target;
        boost::shared_ptr<Logic> m_logic;
        boost::weak_ptr<Logic> m_weakLogic;
    };
}
