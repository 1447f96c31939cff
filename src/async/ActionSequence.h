#pragma once

#include "async/JobControl.h"
#include "async/TailRecursion.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <deque>

namespace Async
{
    // Anything that records actions.
    class ActionExecutor
    {
    public:
        virtual ~ActionExecutor() {}
        // An empty pointer is ignored.
        virtual void Add(const boost::shared_ptr<Action>& action) = 0;
    };

    // Runs its actions one after another, each only after the previous one
    // has succeeded; the first failure ends the run. A failure that holds
    // 0xF9000E ends any run with success, one that holds 0xF9000F a cyclic
    // run. The list is not guarded: it is not changed while a run goes on.
    class ActionSequence : public Action, public ActionExecutor
    {
    public:
        typedef std::deque<boost::shared_ptr<Action>> ActionList;

        class ActionSequenceJob;

        boost::shared_ptr<Job> Execute(ActionHandler& handler) override;
        void Add(const boost::shared_ptr<Action>& action) override;
        virtual bool IsCyclic() const { return false; }

        // Starts again with the first action after the last one succeeded.
        boost::shared_ptr<Job> ExecuteCyclic(ActionHandler& handler);
        // With no actions the handler completes at once and the job is empty.
        boost::shared_ptr<Job> Run(bool cyclic, ActionHandler& handler);

    private:
        boost::shared_ptr<ActionList> m_actions;
    };

    class ActionSequence::ActionSequenceJob : public BaseJob,
                                              public ActionHandler,
                                              public TailRecursionController,
                                              public boost::enable_shared_from_this<ActionSequence::ActionSequenceJob>
    {
    public:
        ActionSequenceJob(ActionHandler& client, const boost::shared_ptr<ActionList>& actions, bool cyclic);

        void Cancel() override;
        boost::shared_ptr<void> GetKeepAlive() override;
        void ProcessStep() override;
        void Complete(const Common::Error& result) override;

    private:
        ActionHandler* m_client;
        boost::shared_ptr<ActionList> m_actions;
        bool m_cyclic;
        ActionList::iterator m_position;
        JobControl m_control;
    };

    // Decides at its start which of two actions to run.
    class BranchingAction : public Action
    {
    public:
        BranchingAction(const boost::function<bool()>& condition, const boost::shared_ptr<Action>& whenTrue,
            const boost::shared_ptr<Action>& whenFalse);

        boost::shared_ptr<Job> Execute(ActionHandler& handler) override;

    private:
        boost::function<bool()> m_condition;
        boost::shared_ptr<Action> m_whenTrue;
        boost::shared_ptr<Action> m_whenFalse;
    };
}
