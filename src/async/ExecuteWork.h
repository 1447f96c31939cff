#pragma once

#include "async/JobControl.h"
#include "async/Service.h"
#include "async/Work.h"

#include <memory>

namespace Async
{
    namespace Detail
    {
        // A job that keeps its data alive while its control runs the action.
        template <class Data>
        class DataBindingJob : public BaseJob
        {
        public:
            explicit DataBindingJob(const Data& data) : m_data(data) {}

            void Cancel() override { m_control.Cancel(); }
            EntityDescription Describe() const override;

            const Data& GetData() const { return m_data; }
            JobControl& GetControl() { return m_control; }

        private:
            Data m_data;
            JobControl m_control;
        };

        EntityDescription DescribeDataBindingJob();

        // The call an ActionRefAdaptor makes to hand one work item to the service.
        struct ServiceCall
        {
            Service& service;
            Work& work;

            boost::shared_ptr<Job> operator()(ActionHandler& handler) { return service.Execute(work, handler); }
        };

        template <class Data>
        EntityDescription DataBindingJob<Data>::Describe() const
        {
            return DescribeDataBindingJob();
        }
    }

    // Runs the work on the service as an asynchronous operation. The work
    // is taken over and lives as long as the returned job.
    //
    // Handles and threads: the rule of Job.h; letting go of the last handle
    // before the completion cancels the job. The handler is completed on
    // the thread the service completes on, or on the calling thread after
    // the service's Execute has returned.
    boost::shared_ptr<Job> ExecuteWork(Service& service, std::auto_ptr<Work>& work, ActionHandler& handler);

    // Enters a host thread environment for the scope's lifetime and restores
    // the thread's previous state at its end; an empty one does nothing.
    class ThreadEnvironmentScope : private Common::NonCopyable
    {
    public:
        explicit ThreadEnvironmentScope(const boost::shared_ptr<ThreadEnvironment>& environment);
        ~ThreadEnvironmentScope();

    private:
        boost::shared_ptr<ThreadEnvironment> m_environment;
        boost::shared_ptr<ThreadEnvironmentState> m_savedState;
    };
}
