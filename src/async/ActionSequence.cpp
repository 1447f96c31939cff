#include "async/ActionSequence.h"

#include "async/Completion.h"
#include "async/Errors.h"

namespace Async
{
    boost::shared_ptr<Job> ActionSequence::Execute(ActionHandler& handler) { return Run(IsCyclic(), handler); }

    boost::shared_ptr<Job> ActionSequence::ExecuteCyclic(ActionHandler& handler) { return Run(true, handler); }

    void ActionSequence::Add(const boost::shared_ptr<Action>& action)
    {
        if (!action)
            return;
        if (!m_actions)
            m_actions.reset(new ActionList);
        m_actions->push_back(action);
    }

    boost::shared_ptr<Job> ActionSequence::Run(bool cyclic, ActionHandler& handler)
    {
        if (!m_actions || m_actions->empty())
            return CompleteWithSuccess(handler);
        const boost::shared_ptr<ActionSequenceJob> job(new ActionSequenceJob(handler, m_actions, cyclic));
        job->Process();
        return job;
    }

    ActionSequence::ActionSequenceJob::ActionSequenceJob(
        ActionHandler& client, const boost::shared_ptr<ActionList>& actions, bool cyclic)
        : m_client(&client), m_actions(actions), m_cyclic(cyclic), m_position(actions->begin())
    {
    }

    void ActionSequence::ActionSequenceJob::Cancel() { m_control.Cancel(); }

    boost::shared_ptr<void> ActionSequence::ActionSequenceJob::GetKeepAlive() { return shared_from_this(); }

    void ActionSequence::ActionSequenceJob::ProcessStep() { m_control.Perform(**m_position, *this, this); }

    void ActionSequence::ActionSequenceJob::Complete(const Common::Error& result)
    {
        // The client may release the last handle to this job.
        const boost::shared_ptr<ActionSequenceJob> self = weak_from_this().lock();
        if (result.Succeeded())
        {
            if (++m_position == m_actions->end())
            {
                if (!m_cyclic)
                {
                    m_client->Complete(Common::GetEmptyError());
                    return;
                }
                m_position = m_actions->begin();
            }
            Schedule();
            return;
        }
        Common::Error report = result;
        if (ChainHolds(result, kStopSequenceCode) || (m_cyclic && ChainHolds(result, kStopCyclingCode)))
            report = Common::GetEmptyError();
        m_client->Complete(report);
    }

    BranchingAction::BranchingAction(const boost::function<bool()>& condition,
        const boost::shared_ptr<Action>& whenTrue, const boost::shared_ptr<Action>& whenFalse)
        : m_condition(condition), m_whenTrue(whenTrue), m_whenFalse(whenFalse)
    {
    }

    boost::shared_ptr<Job> BranchingAction::Execute(ActionHandler& handler)
    {
        // This action may be released while the chosen one runs.
        const boost::function<bool()> condition = m_condition;
        const boost::shared_ptr<Action> whenTrue = m_whenTrue;
        const boost::shared_ptr<Action> whenFalse = m_whenFalse;
        return (condition() ? whenTrue : whenFalse)->Execute(handler);
    }
}
