#pragma once

#include "async/Job.h"
#include "async/OperationDescription.h"

#include <atomic>
#include <cstdint>

namespace Async
{
    // Runs one action at a time for a client and completes the client exactly
    // once, whatever the order of the start returning, the completion, a
    // cancel and a start that throws. Lock-free; reusable after a delivery.
    class JobControl : public ActionHandler
    {
    public:
        class PerformExceptionDescription : public Detail::NamedOperationDescription
        {
        public:
            PerformExceptionDescription();
        };

        class FinishExceptionDescription : public Detail::NamedOperationDescription
        {
        public:
            FinishExceptionDescription();
        };

        JobControl();
        ~JobControl();

        // The owner only describes failures and may be null.
        void Perform(Action& action, ActionHandler& client, DescriptiveEntity* owner);
        // Cancels the running action, or the next one when none can receive it.
        void Cancel();
        void Complete(const Common::Error& result) override;

        std::uint32_t GetId() const { return m_id; }
        std::uint32_t GetState() const { return m_state.load(); }

    private:
        bool Move(std::uint32_t& from, std::uint32_t to);
        // Completes the client when this thread wins the move.
        bool MoveAndFinish(std::uint32_t& state, std::uint32_t to, const Common::Error& result);
        std::uint32_t FinalState() const;
        void Finish(Common::Error result);

        std::atomic<std::uint32_t> m_state;
        const std::uint8_t* m_transitions;
        std::uint32_t m_id;
        ActionHandler* m_client;
        DescriptiveEntity* m_owner;
        Common::Error m_result;
        boost::shared_ptr<Job> m_runningJob;
    };

    namespace Detail
    {
        const std::uint32_t kJobControlStates = 11;

        // The set of allowed transitions: bit to * 11 + from of 16 bytes.
        const std::uint8_t* GetJobControlTransitions();
        bool IsJobControlTransitionAllowed(std::uint32_t from, std::uint32_t to);

        // Test seam: sees every transition a control attempts, before the
        // compare-and-swap. Null in the module.
        typedef void (*JobControlTransitionObserver)(std::uint32_t from, std::uint32_t to);
        void SetJobControlTransitionObserver(JobControlTransitionObserver observer);
    }
}
