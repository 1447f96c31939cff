#pragma once

#include "async/JobControl.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

namespace Async
{
    namespace Detail
    {
        // A job that cannot be cancelled, for starts that returned none.
        class NullJob : public BaseJob
        {
        public:
            void Cancel() override {}
        };
    }

    // Remembers the job the wrapped action returned.
    class JobTracingAction : public Action
    {
    public:
        explicit JobTracingAction(Action& action) : m_action(&action) {}

        boost::shared_ptr<Job> Execute(ActionHandler& handler) override;
        const boost::shared_ptr<Job>& GetJob() const { return m_job; }

    private:
        Action* m_action;
        boost::shared_ptr<Job> m_job;
    };

    // Starts an action that nobody waits for. The data in the keep-alive
    // list lives until the action completes; a failure is traced.
    class DetachController
    {
    public:
        typedef std::vector<boost::shared_ptr<void>> KeepAlive;

        // Takes the list (the caller's is left empty). The job, never empty,
        // may be kept to cancel the action; dropping it changes nothing.
        static boost::shared_ptr<Job> Detach(KeepAlive& keepAlive, Action& action);

        // Owns itself until its action completes.
        class Controller : public ActionHandler
        {
        public:
            void Complete(const Common::Error& result) override;

        private:
            friend class DetachController;
            Controller() {}

            KeepAlive m_keepAlive;
            JobControl m_control;
            std::unique_ptr<Controller> m_self;
        };
    };
}
