#pragma once

#include "async/DelegatingActionHandler.h"
#include "async/LifeCycle.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace Async
{
    // Lets a derived class attach context to a failure.
    class ErrorContextApplier
    {
    public:
        virtual Common::Error ApplyContext(const Common::Error& error) { return error; }
        virtual ~ErrorContextApplier() {}
    };

    // An action whose work is a synchronous call: Execute runs it at once,
    // completes the handler with its outcome (0xF9000B when it throws) and
    // returns no job.
    class SynchronousAction : public Action, public ErrorContextApplier
    {
    public:
        boost::shared_ptr<Job> Execute(ActionHandler& handler) override;
        virtual Common::Error Run() = 0;

    private:
        Common::Error ExecuteWithContext();
    };

    namespace Detail
    {
        // A synchronous action over a call without result; D is kept with it.
        template <class F, class D = EmptyData>
        class SilentSynchronousActionAdapter : public SynchronousAction
        {
        public:
            explicit SilentSynchronousActionAdapter(const F& function, const D& data = D())
                : m_function(function), m_data(data)
            {
            }

            Common::Error Run() override
            {
                m_function();
                return Common::GetEmptyError();
            }

        private:
            F m_function;
            D m_data;
        };

        // Executes an action with a shared delegating handler in front of the
        // caller's; the delegating handler lives as long as the returned job.
        class ActionWithCustomHandler
        {
        public:
            ActionWithCustomHandler(Action& action, const boost::shared_ptr<DelegatingActionHandler>& handler)
                : m_action(action), m_handler(handler)
            {
            }

            boost::shared_ptr<Job> Execute(ActionHandler& handler);

        private:
            Action& m_action;
            boost::shared_ptr<DelegatingActionHandler> m_handler;
        };
    }

    // Executes the action with the shared handler, which lives as long as
    // the returned job.
    boost::shared_ptr<Job> ExecuteWithSharedHandler(Action& action, const boost::shared_ptr<ActionHandler>& handler);

    // Runs the callback when the action succeeds, then completes the client.
    boost::shared_ptr<Job> ExecuteWithSuccessCallback(
        Action& action, ActionHandler& client, const boost::function<void()>& callback);
}
