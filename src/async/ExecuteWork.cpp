#include "async/ExecuteWork.h"

#include "async/ActionAdaptor.h"
#include "async/WithdrawableRelay.h"
#include "common/MessageCatalogue.h"

namespace Async
{
    namespace
    {
        const std::uint64_t kDataBindingJobTag = 0x40B6B675B5F23512ULL;

        // The data-binding job of a work item, kept by its relay until the
        // service has completed it: the service runs the work and completes
        // the control whoever still holds the handle.
        class WorkBindingJob : public Detail::DataBindingJob<boost::shared_ptr<Work>>
        {
        public:
            explicit WorkBindingJob(const boost::shared_ptr<Work>& work)
                : Detail::DataBindingJob<boost::shared_ptr<Work>>(work)
            {
            }

            Detail::WithdrawableRelay& GetRelay() { return m_relay; }

        private:
            Detail::WithdrawableRelay m_relay;
        };
    }

    namespace Detail
    {
        EntityDescription DescribeDataBindingJob()
        {
            return MakeCatalogueDescription(kDataBindingJobTag, Common::Msg::AsyncDataBindingJob);
        }
    }

    boost::shared_ptr<Job> ExecuteWork(Service& service, std::auto_ptr<Work>& work, ActionHandler& handler)
    {
        const boost::shared_ptr<Work> held(work.release());
        Detail::ServiceCall call{service, *held};
        ActionRefAdaptor<Detail::ServiceCall> action(call);
        const boost::shared_ptr<WorkBindingJob> job(new WorkBindingJob(held));
        const boost::shared_ptr<Job> handle(job.get(), Detail::WithdrawingRelease(job->GetRelay(), job, job));
        job->GetRelay().Arm(handler, job);
        job->GetControl().Perform(action, job->GetRelay(), job.get());
        return handle;
    }

    ThreadEnvironmentScope::ThreadEnvironmentScope(const boost::shared_ptr<ThreadEnvironment>& environment)
        : m_environment(environment)
    {
        if (!m_environment)
            return;
        m_savedState = m_environment->GetManager()->GetCurrentState();
        m_environment->Enter();
    }

    ThreadEnvironmentScope::~ThreadEnvironmentScope()
    {
        if (m_environment && m_savedState)
            m_savedState->Restore();
    }
}
