#include "async/Journal.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "async/LifeCycle.h"

namespace Async
{
    namespace
    {
        const std::uint64_t kEmptyFutureTag = 0x6C1B0E5A93F24D17ULL;

        class FutureActionAdaptor : public Action
        {
        public:
            explicit FutureActionAdaptor(const Future<std::auto_ptr<Action>>& future) : m_future(future) {}

            boost::shared_ptr<Job> Execute(ActionHandler& handler) override
            {
                Action* const action = m_future.GetSlot().get();
                // The producer has not kept its promise: a fault of the program.
                if (!action)
                    return CompleteWithError(handler, MakeLogicError(kEmptyFutureTag));
                return action->Execute(handler);
            }

        private:
            Future<std::auto_ptr<Action>> m_future;
        };
    }

    Journal::Journal() : m_root(new ActionSequence), m_current(m_root) {}

    boost::shared_ptr<Job> Journal::Execute(ActionHandler& handler)
    {
        const boost::shared_ptr<Job> job = IsCyclic() ? m_root->ExecuteCyclic(handler) : m_root->Execute(handler);
        return Detail::MakeLifeCycleJob(job, m_root);
    }

    void Journal::Add(const boost::shared_ptr<Action>& action)
    {
        if (action)
            m_current->Add(action);
    }

    void Journal::AddWithFuture(const Future<std::auto_ptr<Action>>& future)
    {
        Add(boost::shared_ptr<Action>(new FutureActionAdaptor(future)));
    }

    boost::shared_ptr<ActionSequence> Journal::StartNewSequence()
    {
        const boost::shared_ptr<ActionSequence> next(new ActionSequence);
        if (m_root)
        {
            typedef Detail::LifeCycleCompletion<ActionSequence, boost::shared_ptr<ActionSequence>> Keeper;
            m_root = boost::shared_ptr<ActionSequence>(m_root.get(), Keeper(m_root, next));
        }
        boost::shared_ptr<ActionSequence> previous = next;
        previous.swap(m_current);
        return previous;
    }

    void Journal::AddBranch(const boost::function<bool()>& condition)
    {
        const boost::shared_ptr<Action> exit(
            (IsCyclic() ? MakeImmediateResultAction(StopCyclingError()) : MakeImmediateSuccessAction()).release());
        const boost::shared_ptr<ActionSequence> previous = StartNewSequence();
        previous->Add(boost::shared_ptr<Action>(new BranchingAction(condition, exit, m_current)));
    }
}
