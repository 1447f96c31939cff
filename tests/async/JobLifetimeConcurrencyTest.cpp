// Handles let go of on one thread while their jobs complete on pool threads.

#include "async/ExecuteWork.h"
#include "async/StepComposition.h"
#include "async/Work.h"
#include "standins/ExecutionService.h"
#include "support/AsyncDoubles.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <vector>

namespace
{
    using Host::ExecutionService;
    using TestSupport::RecordingHandler;

    // The works are dropped by resetting this handle, while the compositions are held as their own
    // type until they leave scope.
    typedef boost::shared_ptr<Async::Job> JobPtr;

    Common::Error Succeed() { return Common::Error(); }

    JobPtr RunOnPool(Async::Service& service, Async::ActionHandler& handler)
    {
        std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<Common::Error (*)()>(&Succeed));
        return Async::ExecuteWork(service, work, handler);
    }

    // Three steps, each a work item on the pool.
    class PoolSteps : public Async::BaseMethodComposition<PoolSteps>
    {
    public:
        explicit PoolSteps(Async::Service& service) : m_service(service) {}

        JobPtr FirstStep(Async::ActionHandler& handler) override { return RunOnPool(m_service, handler); }
        JobPtr SecondStep(Async::ActionHandler& handler) override { return RunOnPool(m_service, handler); }
        JobPtr ThirdStep(Async::ActionHandler& handler) override { return RunOnPool(m_service, handler); }

    private:
        // Held by reference, so the service must outlive every composition that still has steps to
        // run.
        Async::Service& m_service;
    };

    TEST(JobLifetimeConcurrency, HandlesDroppedWhileTheirJobsRunOnThePool)
    {
        ExecutionService service(ExecutionService::Mode::ThreadPool, 4);
        const int kJobs = 64;
        // Sized up front because pool threads complete into the elements by reference, and a
        // vector that grew would move them.
        std::vector<RecordingHandler> works(kJobs);
        std::vector<RecordingHandler> compositions(kJobs);
        for (int i = 0; i < kJobs; ++i)
        {
            // The handle goes at once, when the work may be waiting, running or already over, so
            // the handler is the only thing left to observe.
            RunOnPool(service, works[i]).reset();
            // This is the test's only handle and it ends with the iteration, so the later steps
            // run on a composition that the test no longer holds.
            const boost::shared_ptr<PoolSteps> job = boost::make_shared<PoolSteps>(service);
            job->Start(compositions[i]);
        }
        for (RecordingHandler& handler : works)
            ASSERT_TRUE(handler.WaitForCompletion());
        for (RecordingHandler& handler : compositions)
        {
            ASSERT_TRUE(handler.WaitForCompletion());
            EXPECT_TRUE(handler.GetResult().Succeeded());
        }
        // The counts are read only once the pool is idle, because a second completion could still
        // follow the first one awaited above.
        ASSERT_TRUE(service.WaitIdle());
        for (int i = 0; i < kJobs; ++i)
        {
            // A work job let go of still completes its handler, once.
            EXPECT_EQ(works[i].GetCount(), 1);
            EXPECT_EQ(compositions[i].GetCount(), 1);
        }
    }
}
