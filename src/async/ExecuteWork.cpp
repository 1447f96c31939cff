#include "async/ExecuteWork.h"

#include "async/ActionAdaptor.h"
#include "common/MessageCatalogue.h"

namespace Async
{
    namespace
    {
        const std::uint64_t kDataBindingJobTag = 0x40B6B675B5F23512ULL;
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
        const boost::shared_ptr<Detail::DataBindingJob<boost::shared_ptr<Work>>> job(
            new Detail::DataBindingJob<boost::shared_ptr<Work>>(held));
        job->GetControl().Perform(action, handler, job.get());
        return job;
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
