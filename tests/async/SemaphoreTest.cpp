#include "async/Semaphore.h"

#include "async/Errors.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Host::ExecutionService;
    using TestSupport::EventLog;
    using TestSupport::LoggingHandler;
    using TestSupport::ServiceAction;

    const std::uint32_t kFailureCode = 0x5150;

    Common::Error Failure() { return Common::Error(3, kFailureCode, "action failed"); }

    struct Fixture
    {
        Fixture() : service(ExecutionService::Mode::Manual), semaphore(new Async::Semaphore) {}

        // Binds the action to the semaphore and executes it for a handler of
        // the same name.
        void Execute(const std::string& name, Async::Action* action, const std::function<void()>& then = nullptr)
        {
            handlers[name].reset(new LoggingHandler(log, name, then));
            bound[name] = semaphore->Bind(std::auto_ptr<Async::Action>(action));
            jobs[name] = bound[name]->Execute(*handlers[name]);
            if (!jobs[name])
                ADD_FAILURE() << name << ": no job";
        }
        void ExecuteOnService(const std::string& name, const Common::Error& result = Common::Error(),
            const std::function<void()>& then = nullptr)
        {
            Execute(name, new ServiceAction(log, name, result), then);
        }
        void ExecuteSync(const std::string& name, const Common::Error& result = Common::Error())
        {
            Execute(name, new TestSupport::LoggingSyncAction(log, name, result));
        }
        void Pump() { service->RunOne(); }

        TestSupport::ScopedAsyncService service;
        EventLog log;
        std::unique_ptr<Async::Semaphore> semaphore;
        std::map<std::string, std::unique_ptr<LoggingHandler>> handlers;
        std::map<std::string, std::auto_ptr<Async::Action>> bound;
        std::map<std::string, boost::shared_ptr<Async::Job>> jobs;
    };

    struct Interleaving
    {
        const char* name;
        std::function<void(Fixture&)> script;
        std::vector<std::string> expected;
    };

    TEST(Semaphore, InterleavingsRunOneActionAtATimeInRequestOrder)
    {
        const std::vector<Interleaving> table = {
            {"a second request waits until the first has completed its client",
                [](Fixture& f) {
                    f.ExecuteOnService("a");
                    f.ExecuteOnService("b");
                    f.Pump();
                    f.Pump();
                },
                {"start a", "run a", "a=ok", "start b", "run b", "b=ok"}},
            {"a synchronous completion leaves the next start to the starting loop",
                [](Fixture& f) {
                    f.ExecuteOnService("a");
                    f.ExecuteSync("b");
                    f.ExecuteSync("c");
                    f.ExecuteOnService("d");
                    f.Pump();
                    f.Pump();
                },
                {"start a", "run a", "a=ok", "start b", "end b", "b=ok", "start c", "end c", "c=ok", "start d", "run d",
                    "d=ok"}},
            {"synchronous actions on a free semaphore run inside their execute",
                [](Fixture& f) {
                    f.ExecuteSync("a");
                    f.ExecuteSync("b", Failure());
                },
                {"start a", "end a", "a=ok", "start b", "end b", "b=0xF90004>0x5150"}},
            {"a failure releases the slot like a success",
                [](Fixture& f) {
                    f.ExecuteOnService("a", Failure());
                    f.ExecuteOnService("b");
                    f.Pump();
                    f.Pump();
                },
                {"start a", "run a", "a=0x5150", "start b", "run b", "b=ok"}},
            {"a cancelled queued request completes at once and never starts",
                [](Fixture& f) {
                    f.ExecuteOnService("a");
                    f.ExecuteOnService("b");
                    f.ExecuteOnService("c");
                    f.jobs["b"]->Cancel();
                    f.jobs["b"]->Cancel();
                    f.Pump();
                    f.Pump();
                },
                {"start a", "b=cancelled", "run a", "a=ok", "start c", "run c", "c=ok"}},
            {"a cancelled head request is skipped when a request arrives behind it",
                [](Fixture& f) {
                    f.ExecuteOnService("a");
                    f.ExecuteOnService("b");
                    f.jobs["b"]->Cancel();
                    f.ExecuteOnService("c");
                    f.Pump();
                    f.Pump();
                },
                {"start a", "b=cancelled", "run a", "a=ok", "start c", "run c", "c=ok"}},
            {"cancelling a started request cancels its action",
                [](Fixture& f) {
                    f.ExecuteOnService("a");
                    f.ExecuteOnService("b");
                    f.jobs["a"]->Cancel();
                    f.Pump();
                    f.Pump();
                },
                {"start a", "a=0xF90004>0xF90004>cancelled", "start b", "run b", "b=ok"}},
            {"destroying the semaphore keeps the waiting requests",
                [](Fixture& f) {
                    f.ExecuteOnService("a");
                    f.ExecuteOnService("b");
                    f.semaphore.reset();
                    f.Pump();
                    f.Pump();
                },
                {"start a", "run a", "a=ok", "start b", "run b", "b=ok"}},
            {"a request made inside a completion queues behind the waiting ones",
                [](Fixture& f) {
                    f.ExecuteOnService("a", Common::Error(), [&f] { f.ExecuteOnService("c"); });
                    f.ExecuteOnService("b");
                    f.Pump();
                    f.Pump();
                    f.Pump();
                },
                {"start a", "run a", "a=ok", "start b", "run b", "b=ok", "start c", "run c", "c=ok"}},
        };
        for (const Interleaving& row : table)
        {
            SCOPED_TRACE(row.name);
            Fixture f;
            row.script(f);
            EXPECT_EQ(row.expected, f.log.Take());
            for (const auto& handler : f.handlers)
                EXPECT_TRUE(handler.second->IsCompleted()) << handler.first;
        }
    }

    TEST(Semaphore, AQueuedStartRunsInTheRequesterEnvironmentOnTheCompletingThread)
    {
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::Manual);
        Async::Semaphore semaphore;
        EventLog log;
        ServiceAction* first = new ServiceAction(log, "a");
        std::uint32_t firstEnvironment = 0, queuedEnvironment = 0, requesterEnvironment = 0;
        std::thread::id queuedThread;
        first->onStart = [&] { firstEnvironment = ExecutionService::GetCurrentEnvironmentId(); };
        ServiceAction* queued = new ServiceAction(log, "b");
        queued->onStart = [&] {
            queuedEnvironment = ExecutionService::GetCurrentEnvironmentId();
            queuedThread = std::this_thread::get_id();
        };
        LoggingHandler firstHandler(log, "a"), queuedHandler(log, "b");
        std::auto_ptr<Async::Action> boundFirst = semaphore.Bind(std::auto_ptr<Async::Action>(first));
        std::auto_ptr<Async::Action> boundQueued = semaphore.Bind(std::auto_ptr<Async::Action>(queued));
        boost::shared_ptr<Async::Job> firstJob, queuedJob;
        std::thread requester([&] {
            requesterEnvironment = ExecutionService::GetCurrentEnvironmentId();
            firstJob = boundFirst->Execute(firstHandler);
            queuedJob = boundQueued->Execute(queuedHandler);
        });
        requester.join();
        EXPECT_EQ(requesterEnvironment, firstEnvironment);

        const std::uint32_t pumpEnvironment = ExecutionService::GetCurrentEnvironmentId();
        ASSERT_NE(pumpEnvironment, requesterEnvironment);
        EXPECT_TRUE(service->RunOne());
        EXPECT_EQ(requesterEnvironment, queuedEnvironment);
        EXPECT_EQ(std::this_thread::get_id(), queuedThread);
        EXPECT_EQ(pumpEnvironment, ExecutionService::GetCurrentEnvironmentId());
        EXPECT_TRUE(service->RunOne());
        EXPECT_EQ((std::vector<std::string>{"start a", "run a", "a=ok", "start b", "run b", "b=ok"}), log.Take());
    }

    TEST(Semaphore, ABoundActionRunsOnceAndDescribesItsRequest)
    {
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::Manual);
        Async::Semaphore semaphore;
        EventLog log;
        std::auto_ptr<Async::Action> bound = semaphore.Bind(std::auto_ptr<Async::Action>(new ServiceAction(log, "a")));
        LoggingHandler first(log, "first"), second(log, "second");
        const boost::shared_ptr<Async::Job> job = bound->Execute(first);
        EXPECT_EQ(0xD7761D47EDEB39A1ULL, job->Describe().GetLineTag());
        EXPECT_FALSE(bound->Execute(second));
        EXPECT_THAT(second.GetResult(), TestSupport::ChainIs(Async::kLogicErrorCode));
        EXPECT_TRUE(service->RunOne());
        EXPECT_EQ((std::vector<std::string>{"start a", "second=0xF90001", "run a", "first=ok"}), log.Take());
    }

    TEST(Semaphore, TheLogicHonoursOtherCapacities)
    {
        struct Row
        {
            std::uint32_t capacity;
            std::vector<std::string> startedAtOnce;
        };
        const std::vector<Row> table = {
            {0, {"start a", "start b", "start c"}},
            {2, {"start a", "start b"}},
        };
        for (const Row& row : table)
        {
            SCOPED_TRACE(row.capacity);
            TestSupport::ScopedAsyncService service(ExecutionService::Mode::Manual);
            const boost::shared_ptr<Async::Detail::SemaphoreLogic> logic(
                new Async::Detail::SemaphoreLogic(row.capacity));
            EventLog log;
            std::vector<std::unique_ptr<LoggingHandler>> handlers;
            std::vector<boost::shared_ptr<Async::Job>> jobs;
            for (const char* name : {"a", "b", "c"})
            {
                handlers.emplace_back(new LoggingHandler(log, name));
                jobs.push_back(
                    logic->Execute(std::auto_ptr<Async::Action>(new ServiceAction(log, name)), *handlers.back()));
            }
            EXPECT_EQ(row.startedAtOnce, log.Take());
            TestSupport::PumpAll();
            for (const auto& handler : handlers)
                EXPECT_TRUE(handler->GetResult().IsEmpty());
        }
    }
}

namespace
{
    // Records the frame of each start and completes inside it.
    class FrameProbeAction : public Async::Action
    {
    public:
        explicit FrameProbeAction(std::vector<std::uintptr_t>& frames) : m_frames(frames) {}

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
        {
            m_frames.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
            handler.Complete(Common::Error());
            return boost::shared_ptr<Async::Job>();
        }

    private:
        std::vector<std::uintptr_t>& m_frames;
    };

    TEST(Semaphore, QueuedSynchronousActionsStartFromOneLoopInConstantStackDepth)
    {
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::Manual);
        Async::Semaphore semaphore;
        EventLog log;
        const int kQueued = 2000;
        std::vector<std::uintptr_t> frames;
        std::vector<std::unique_ptr<TestSupport::RecordingHandler>> handlers;
        std::vector<std::auto_ptr<Async::Action>> bound;
        std::vector<boost::shared_ptr<Async::Job>> jobs;
        handlers.emplace_back(new TestSupport::RecordingHandler);
        bound.push_back(semaphore.Bind(std::auto_ptr<Async::Action>(new ServiceAction(log, "first"))));
        jobs.push_back(bound.back()->Execute(*handlers.back()));
        for (int i = 0; i < kQueued; ++i)
        {
            handlers.emplace_back(new TestSupport::RecordingHandler);
            bound.push_back(semaphore.Bind(std::auto_ptr<Async::Action>(new FrameProbeAction(frames))));
            jobs.push_back(bound.back()->Execute(*handlers.back()));
        }
        EXPECT_TRUE(frames.empty());
        EXPECT_TRUE(service->RunOne());
        ASSERT_EQ(static_cast<std::size_t>(kQueued), frames.size());
        EXPECT_EQ(frames.front(), *std::min_element(frames.begin(), frames.end()));
        EXPECT_EQ(frames.front(), *std::max_element(frames.begin(), frames.end()));
        for (const auto& handler : handlers)
            EXPECT_EQ(1, handler->GetCount());
    }
}
