#include "async/ActionRecords.h"

#include "async/Errors.h"
#include "async/LifeCycle.h"

#include <mutex>

namespace Async
{
    namespace ActionHive
    {
        namespace
        {
            const std::uint64_t kRemovedRecordTag = 0x8D7E2DF6E7FE3AD7ULL;
        }

        BaseActionRecord::BaseActionRecord(const boost::shared_ptr<Action>& action)
            : m_completionHandler(nullptr), m_action(action), m_removed(false)
        {
        }

        boost::shared_ptr<WaitCompletionHandler> BaseActionRecord::PrepareRun()
        {
            std::lock_guard<Common::Mutex> lock(m_mutex);
            if (m_removed)
                return boost::shared_ptr<WaitCompletionHandler>();
            m_runHandler.reset(new WaitCompletionHandler(static_cast<ActionHandler&>(*this)));
            return m_runHandler;
        }

        void BaseActionRecord::Start(CompletionHandler& handler)
        {
            m_completionHandler.store(&handler);
            const boost::shared_ptr<WaitCompletionHandler> run = PrepareRun();
            if (run)
            {
                m_control.Perform(*m_action, *run, nullptr);
                return;
            }
            if (CompletionHandler* const taken = m_completionHandler.exchange(nullptr))
                taken->Complete(*this, MakeCancelledError(kRemovedRecordTag));
        }

        void BaseActionRecord::Complete(const Common::Error& result)
        {
            // The run handler stays until the next run: a removal before the
            // result has passed the handler below still waits for it, so a
            // stop on another thread keeps the handler, and this record with
            // it, alive until then. The handler may release this record: no
            // field after this.
            if (CompletionHandler* const handler = m_completionHandler.exchange(nullptr))
                handler->Complete(*this, result);
        }

        bool BaseActionRecord::Remove(std::auto_ptr<Action>& out)
        {
            std::auto_ptr<Action> removeAction;
            {
                std::lock_guard<Common::Mutex> lock(m_mutex);
                m_removed = true;
                if (m_runHandler && m_runHandler->IsPending())
                    removeAction.reset(new RemoveAction(m_runHandler));
            }
            out = removeAction;
            StopCycling();
            m_control.Cancel();
            return out.get() != nullptr;
        }

        boost::shared_ptr<Job> BaseActionRecord::RemoveAction::Execute(ActionHandler& handler)
        {
            return Detail::MakeLifeCycleJob(m_runHandler->Wait(handler), m_runHandler);
        }

        void CyclicActionRecord::Recycle(RecyclePolicy& policy)
        {
            if (m_stop.load())
                policy.Discard();
            else
                policy.Reuse();
        }

        std::auto_ptr<ActionRecord> ActionRecordFactory::CreateRunOnce(std::auto_ptr<Action>& action) const
        {
            const boost::shared_ptr<Action> held(action.release());
            return std::auto_ptr<ActionRecord>(new RunOnceActionRecord(held));
        }

        std::auto_ptr<ActionRecord> ActionRecordFactory::CreateCyclic(std::auto_ptr<Action>& action) const
        {
            const boost::shared_ptr<Action> held(action.release());
            return std::auto_ptr<ActionRecord>(new CyclicActionRecord(held));
        }
    }
}
