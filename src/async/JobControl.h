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
        // The stored values of the state.
        enum State : std::uint32_t
        {
            Idle = 0,
            Running = 1,
            CompletedDuringStart = 2,
            CancelPending = 3,
            CancelDelivered = 4,
            CompletedDuringStartCancelPending = 5,
            CancellingAfterStart = 6,
            CompletedWhileCancellingAfterStart = 7,
            CancellingRunningJob = 8,
            CompletedWhileCancellingRunningJob = 9,
            Finishing = 10
        };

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
        // The completion of an action started through the control itself.
        void Complete(const Common::Error& result) override;

        std::uint32_t GetId() const { return m_id; }
        std::uint32_t GetState() const;

    private:
        class RunHandler;

        // What the handler an action was given completes.
        struct Run
        {
            explicit Run(std::uint32_t generation);

            std::uint32_t generation;
            DescriptiveEntity* owner;
            // Until a completion stores one, the result is the preset
            // LogicError (StoredResult); kept empty meanwhile, so that a
            // step costs no reference counting of the shared constant.
            Common::Error result;
            bool stored;
        };

        bool Move(std::uint32_t& word, std::uint32_t to);
        bool Move(std::uint32_t& word, std::uint32_t to, std::uint32_t generation);
        // Completes the client when this thread wins the move.
        bool MoveAndFinish(std::uint32_t& word, std::uint32_t to, const Common::Error& result);
        bool RetireAndFinish(std::uint32_t& word, const Common::Error& result);
        static const Common::Error& StoredResult(const Run& run);
        static Common::Error WithOwnerContext(const DescriptiveEntity& owner, const Common::Error& result);
        std::uint32_t FinalState(const Run& run) const;
        void Finish(Common::Error result);
        void CompleteRun(Run& run, const Common::Error& result);
        Run& CurrentRun();
        ActionHandler& CurrentHandler();

        // The state in the low bits, above them the generation of the
        // handler that the next or running action is given.
        std::atomic<std::uint32_t> m_state;
        const std::uint8_t* m_transitions;
        std::uint32_t m_id;
        ActionHandler* m_client;
        // The control itself is the handler of generation 0.
        Run m_ownRun;
        boost::shared_ptr<Job> m_runningJob;
        // Null until a start threw before its completion had come. It owns
        // the handlers it replaced, whose late completions find them retired.
        RunHandler* m_handler;
    };

    namespace Detail
    {
        const std::uint32_t kJobControlStates = JobControl::Finishing + 1;

        // The set of allowed transitions: bit to * 11 + from of 16 bytes.
        const std::uint8_t* GetJobControlTransitions();
        bool IsJobControlTransitionAllowed(std::uint32_t from, std::uint32_t to);

        // Test seam: sees every transition a control attempts, before the
        // compare-and-swap. Null in the module.
        typedef void (*JobControlTransitionObserver)(std::uint32_t from, std::uint32_t to);
        void SetJobControlTransitionObserver(JobControlTransitionObserver observer);
    }
}
