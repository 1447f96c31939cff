#pragma once

#include "async/JobControl.h"
#include "async/OneStepJob.h"
#include "common/Mutex.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <memory>

namespace Async
{
    namespace ActionHive
    {
        class CompletionHandler;
        class RecyclePolicy;

        // One action of an action hive, run once or again and again.
        class ActionRecord : private Common::NonCopyable
        {
        public:
            // The record's address: two live records never share one.
            virtual void* GetHandle() = 0;
            // Every run's result goes to the handler; a removed record
            // reports 0xF90002 instead of running.
            virtual void Start(CompletionHandler& handler) = 0;
            virtual void Recycle(RecyclePolicy& policy) = 0;
            // Marks the record removed and cancels its run. With a run in
            // progress, `out` receives an action that completes once that run
            // has ended, and the answer is true.
            virtual bool Remove(std::auto_ptr<Action>& out) = 0;
            virtual void StopCycling() = 0;
        };

        class CompletionHandler : private Common::NonCopyable
        {
        public:
            // The record may be released during the call.
            virtual bool Complete(ActionRecord& record, const Common::Error& result) = 0;
        };

        class RecyclePolicy : private Common::NonCopyable
        {
        public:
            // The record is to run again.
            virtual void Reuse() = 0;
            // The record is finished.
            virtual void Discard() = 0;
        };

        // Runs the action through one job control for every run. The record
        // must outlive its running action.
        class BaseActionRecord : public ActionRecord, public ActionHandler
        {
        public:
            class RemoveAction;

            explicit BaseActionRecord(const boost::shared_ptr<Action>& action);

            void* GetHandle() override { return static_cast<ActionRecord*>(this); }
            void Start(CompletionHandler& handler) override;
            bool Remove(std::auto_ptr<Action>& out) override;
            void StopCycling() override {}
            // The run's result.
            void Complete(const Common::Error& result) override;

        private:
            boost::shared_ptr<WaitCompletionHandler> PrepareRun();

            std::atomic<CompletionHandler*> m_completionHandler;
            boost::shared_ptr<Action> m_action;
            JobControl m_control;
            // Guards the removal mark and the run handler.
            Common::Mutex m_mutex;
            bool m_removed VQA_GUARDED_BY(m_mutex);
            // The client handler of the last run.
            boost::shared_ptr<WaitCompletionHandler> m_runHandler VQA_GUARDED_BY(m_mutex);
        };

        class BaseActionRecord::RemoveAction : public Action
        {
        public:
            explicit RemoveAction(const boost::shared_ptr<WaitCompletionHandler>& runHandler) : m_runHandler(runHandler)
            {
            }

            boost::shared_ptr<Job> Execute(ActionHandler& handler) override;

        private:
            boost::shared_ptr<WaitCompletionHandler> m_runHandler;
        };

        class RunOnceActionRecord : public BaseActionRecord
        {
        public:
            using BaseActionRecord::BaseActionRecord;

            void Recycle(RecyclePolicy& policy) override { policy.Discard(); }
        };

        class CyclicActionRecord : public BaseActionRecord
        {
        public:
            explicit CyclicActionRecord(const boost::shared_ptr<Action>& action)
                : BaseActionRecord(action), m_stop(false)
            {
            }

            void Recycle(RecyclePolicy& policy) override;
            void StopCycling() override { m_stop.store(true); }

        private:
            // Set by a removal on one thread, read by the completion on another.
            std::atomic<bool> m_stop;
        };

        class ActionRecordFactory
        {
        public:
            virtual ~ActionRecordFactory() {}

            // Both take the action.
            std::auto_ptr<ActionRecord> CreateRunOnce(std::auto_ptr<Action>& action) const;
            std::auto_ptr<ActionRecord> CreateCyclic(std::auto_ptr<Action>& action) const;
        };
    }
}
