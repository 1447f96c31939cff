#include "async/Errors.h"
#include "async/SynchronizationCallback.h"
#include "async/TailRecursion.h"
#include "common/AsyncService.h"
#include "common/Trace.h"

#include "support/AsyncDoubles.h"
#include "support/RefusingService.h"
#include "support/ScopedAsyncService.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <boost/enable_shared_from_this.hpp>

#include <functional>
#include <string>
#include <vector>

namespace
{
    using Host::ExecutionService;

    class Controller : public Async::TailRecursionController, public boost::enable_shared_from_this<Controller>
    {
    public:
        boost::shared_ptr<void> GetKeepAlive() override { return shared_from_this(); }

        void ProcessStep() override
        {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            ++steps;
            if (step)
                step(steps);
            --depth;
        }

        std::function<void(int)> step;
        int steps = 0;
        int depth = 0;
        int maxDepth = 0;
    };

    TEST(TailRecursion, ScheduleOnAnIdleThreadRunsTheLoopUntilDrained)
    {
        const boost::shared_ptr<Controller> controller(new Controller);
        std::vector<bool> nested;
        controller->step = [&](int n) {
            if (n < 3)
                nested.push_back(controller->Schedule());
        };
        EXPECT_TRUE(controller->Schedule());
        EXPECT_EQ(controller->steps, 3);
        EXPECT_EQ(controller->maxDepth, 1) << "rescheduling from a step is a loop pass, not a call";
        EXPECT_EQ(nested, (std::vector<bool>{false, false}));

        // The loop has ended: the next request runs a loop again.
        EXPECT_TRUE(controller->Schedule());
        EXPECT_EQ(controller->steps, 4);
    }

    TEST(TailRecursion, ALoopLeftByAnExceptionDoesNotKeepTheThread)
    {
        const boost::shared_ptr<Controller> controller(new Controller);
        controller->step = [](int n) {
            if (n == 1)
                throw 1;
        };
        EXPECT_THROW(controller->Schedule(), int);
        EXPECT_TRUE(controller->Schedule()) << "this thread must not still count as the loop's owner";
        EXPECT_EQ(controller->steps, 2);
    }

    TEST(TailRecursion, ABlockingThreadWithoutAServiceRunsThePendingWorkFirst)
    {
        const boost::shared_ptr<Controller> controller(new Controller);
        std::vector<std::string> events;
        controller->step = [&](int n) {
            events.push_back("step " + std::to_string(n));
            if (n == 1)
            {
                controller->Schedule();
                Async::Synchronize(0);
                events.push_back("synchronised");
            }
        };
        controller->Schedule();
        EXPECT_EQ(events, (std::vector<std::string>{"step 1", "step 2", "synchronised"}));
    }

    TEST(TailRecursion, ABlockingThreadHandsThePendingWorkToTheService)
    {
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::Manual);
        const boost::shared_ptr<Controller> controller(new Controller);
        controller->step = [&](int n) {
            if (n == 1)
            {
                controller->Schedule();
                Async::Synchronize(0);
                EXPECT_EQ(service->GetQueuedCount(), 1U);
                // A queued continuation keeps the controller alive.
                EXPECT_GE(controller.use_count(), 3);
            }
        };
        controller->Schedule();
        // The forking thread took the work back when it went on.
        EXPECT_EQ(controller->steps, 2);
        EXPECT_TRUE(service->RunOne());
        EXPECT_EQ(controller->steps, 2);
    }

    // A service that gives the continuation up unrun leaves it to the
    // blocking thread, which runs it before it blocks, as without a service.
    TEST(TailRecursion, ABlockingThreadRunsThePendingWorkTheServiceGivesUp)
    {
        typedef TestSupport::RefusingService::Refusal Refusal;
        for (const Refusal refusal : {Refusal::Throws, Refusal::CompletesUnrun})
        {
            SCOPED_TRACE(refusal == Refusal::Throws ? "Execute throws" : "Execute completes it unrun");
            TestSupport::RefusingService service(refusal);
            Async::Service* const previous = Common::GetAsyncService();
            Common::SetAsyncService(&service);
            const boost::shared_ptr<Controller> controller(new Controller);
            int stepsBeforeBlocking = 0;
            controller->step = [&](int n) {
                if (n == 1)
                {
                    controller->Schedule();
                    Async::Synchronize(0);
                    stepsBeforeBlocking = controller->steps;
                }
            };
            controller->Schedule();
            Common::SetAsyncService(previous);
            EXPECT_EQ(service.refused, 1);
            EXPECT_EQ(stepsBeforeBlocking, 2);
            EXPECT_EQ(controller->steps, 2);
        }
    }

    TEST(TailRecursion, NoForkWithoutPendingWork)
    {
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::Manual);
        const boost::shared_ptr<Controller> controller(new Controller);
        controller->step = [&](int) { Async::Synchronize(0); };
        controller->Schedule();
        EXPECT_EQ(service->GetQueuedCount(), 0U);
    }

    // A fork whose continuation returns a fixed result.
    class FixedFork : public Async::SynchronizationFork
    {
    public:
        explicit FixedFork(const Common::Error& result) : m_result(result) {}
        bool NeedsFork() override { return true; }
        std::auto_ptr<Async::Work> CreateContinuation() override
        {
            const Common::Error result = m_result;
            return std::auto_ptr<Async::Work>(
                new Async::WorkAdaptor<std::function<Common::Error()>>([result] { return result; }));
        }

    private:
        Common::Error m_result;
    };

    TEST(SynchronizationFork, TracesFailedContinuationsExceptCancellations)
    {
        struct Case
        {
            Common::Error result;
            bool traced;
        };
        const Case cases[] = {
            {Common::Error(1, 0x9090, "continuation failed"), true},
            {Async::MakeCancelledError(2), false},
            {Common::Error(), false},
        };
        const std::int32_t level = Common::GetTraceLevel();
        Common::SetTraceLevel(1);
        for (const bool withService : {false, true})
        {
            for (const Case& c : cases)
            {
                std::unique_ptr<TestSupport::ScopedAsyncService> service;
                if (withService)
                    service.reset(new TestSupport::ScopedAsyncService(ExecutionService::Mode::Inline));
                TestSupport::TraceCapture traces(true);
                {
                    FixedFork fork(c.result);
                    EXPECT_FALSE(Async::Synchronize(0));
                    EXPECT_EQ(fork.GetRequestCount(), 1U);
                    EXPECT_EQ(fork.GetForkCount(), 1U);
                }
                const auto captured = traces.Take();
                ASSERT_EQ(captured.size(), c.traced ? 1U : 0U) << "service " << withService;
                if (c.traced)
                {
                    EXPECT_EQ(captured[0].level, 1);
                    EXPECT_EQ(captured[0].error.GetCode(), 0x9090U);
                }
            }
        }
        Common::SetTraceLevel(level);
    }

    class Answering : public Async::ScopedSynchronizationCallback
    {
    public:
        Answering(std::vector<int>& asked, int name, bool answer) : m_asked(asked), m_name(name), m_answer(answer) {}
        bool Synchronize(std::uint32_t value) override
        {
            EXPECT_EQ(value, 0xABCDU);
            m_asked.push_back(m_name);
            return m_answer;
        }

    private:
        std::vector<int>& m_asked;
        int m_name;
        bool m_answer;
    };

    TEST(SynchronizationCallbacks, AreAskedNewestFirstUntilOneHandles)
    {
        std::vector<int> asked;
        {
            Answering first(asked, 1, false);
            Answering second(asked, 2, false);
            EXPECT_FALSE(Async::Synchronize(0xABCD));
            EXPECT_EQ(asked, (std::vector<int>{2, 1}));
            asked.clear();
            {
                Answering third(asked, 3, true);
                EXPECT_TRUE(Async::Synchronize(0xABCD));
                EXPECT_EQ(asked, std::vector<int>{3});
            }
            EXPECT_EQ(Async::GetSynchronizationCallbackStorage().Get(), &second);
        }
        EXPECT_EQ(Async::GetSynchronizationCallbackStorage().Get(), nullptr);
    }

    TEST(SynchronizationCallbacks, LiveInTheHostsStorageWhenAServiceIsSet)
    {
        Async::SynchronizationCallbackStorage& own = Async::GetSynchronizationCallbackStorage();
        std::vector<int> asked;
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::Inline);
        EXPECT_EQ(&Async::GetSynchronizationCallbackStorage(), &service->GetSynchronizationCallbackStorage());
        {
            Answering callback(asked, 1, false);
            EXPECT_EQ(service->GetSynchronizationCallbackStorage().Get(), &callback);
            EXPECT_EQ(own.Get(), nullptr);
        }
        EXPECT_EQ(service->GetSynchronizationCallbackStorage().Get(), nullptr);
    }
}
