/*
 * Hands one work item to a service under a job that owns the item, and brackets code with a host
 * thread environment. ExecuteWork moves the item into shared ownership, binds it to a job and
 * performs the service call through that job's control.
 */
#include "async/ExecuteWork.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/HeldJob.h"
#include "common/MessageCatalogue.h"

namespace Async
{
    namespace
    {
        const std::uint64_t kDataBindingJobTag = 0x40B6B675B5F23512ULL;

        typedef Detail::DataBindingJob<boost::shared_ptr<Work>> WorkBindingJob;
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
        boost::shared_ptr<Work> held;
        try
        {
            // The caller's slot is empty from here on, even on failure: when the reference count
            // cannot be allocated, reset deletes the item before it throws.
            held.reset(work.release());
        }
        catch (const std::bad_alloc&)
        {
            return CompleteWithError(handler, OutOfMemoryError());
        }
        // Both objects live on this stack frame, and the starter below captures the action by
        // reference.
        Detail::ServiceCall call{service, *held};
        ActionRefAdaptor<Detail::ServiceCall> action(call);
        // Held until the service has completed it: the service runs the work
        // and completes the control whoever still holds the handle.
        return HeldJob::Start<WorkBindingJob>(
            handler,
            [&action](const boost::shared_ptr<WorkBindingJob>& job, ActionHandler& relay) {
                job->GetControl().Perform(action, relay, job.get());
                return job;
            },
            held);
    }

    ThreadEnvironmentScope::ThreadEnvironmentScope(const boost::shared_ptr<ThreadEnvironment>& environment)
        : m_environment(environment)
    {
        if (!m_environment)
            return;
        // Saved before Enter, so that the destructor brings back the state from before the scope.
        m_savedState = m_environment->GetManager()->GetCurrentState();
        m_environment->Enter();
    }

    ThreadEnvironmentScope::~ThreadEnvironmentScope()
    {
        if (m_environment && m_savedState)
            m_savedState->Restore();
    }
}
