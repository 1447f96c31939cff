#include "async/Errors.h"
#include "async/LifeCycle.h"
#include "async/SynchronousAction.h"

#include "support/AllocationFailure.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <boost/bind/bind.hpp>
#include <boost/weak_ptr.hpp>

#include <functional>
#include <vector>

namespace
{
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;
    using TestSupport::ThrowKind;

    struct Data
    {
    };

    TEST(MakeLifeCycleJob, KeepsTheDataWhileAnyCopyOfTheHandleLives)
    {
        const boost::shared_ptr<Async::Job> job(new TestSupport::RecordingJob);
        boost::shared_ptr<Data> data(new Data);
        const boost::weak_ptr<Data> watch = data;
        boost::shared_ptr<Async::Job> handle = Async::Detail::MakeLifeCycleJob(job, data);
        data.reset();
        EXPECT_EQ(handle.get(), job.get());
        boost::shared_ptr<Async::Job> copy = handle;
        handle.reset();
        EXPECT_FALSE(watch.expired());
        copy.reset();
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(static_cast<TestSupport::RecordingJob&>(*job).GetCancelCount(), 0);

        // An empty job still carries the data.
        boost::shared_ptr<Data> more(new Data);
        const boost::weak_ptr<Data> watchMore = more;
        boost::shared_ptr<Async::Job> empty = Async::Detail::MakeLifeCycleJob(boost::shared_ptr<Async::Job>(), more);
        more.reset();
        EXPECT_FALSE(empty);
        EXPECT_FALSE(watchMore.expired());
        empty.reset();
        EXPECT_TRUE(watchMore.expired());
    }

    TEST(MakeLifeCycleJob, OutOfMemoryCancelsAfterEightTriesAndStillKeepsTheData)
    {
        const boost::shared_ptr<TestSupport::RecordingJob> job(new TestSupport::RecordingJob);
        boost::shared_ptr<Data> data(new Data);
        const boost::weak_ptr<Data> watch = data;
        boost::shared_ptr<Async::Job> handle;
        {
            TestSupport::AllocationFailureInjector failing;
            handle = Async::Detail::MakeLifeCycleJob(boost::shared_ptr<Async::Job>(job), data);
            EXPECT_EQ(failing.GetFailures(), 8U);
        }
        EXPECT_EQ(job->GetCancelCount(), 1);
        EXPECT_EQ(handle.get(), job.get());
        data.reset();
        EXPECT_FALSE(watch.expired()) << "the job will complete into what the data holds";
        handle.reset();
        EXPECT_TRUE(watch.expired()) << "the data goes with the last handle, as usual";
    }

    TEST(SynchronousAction, CompletesBeforeExecuteReturnsWithNoJob)
    {
        int calls = 0;
        Async::Detail::SilentSynchronousActionAdapter<std::function<void()>> action([&] { ++calls; });
        RecordingHandler handler;
        EXPECT_FALSE(action.Execute(handler));
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(handler.IsCompleted());
        EXPECT_TRUE(handler.GetResult().IsEmpty());
    }

    TEST(SynchronousAction, AThrowingCallCompletesOnceWith0xF9000B)
    {
        struct Case
        {
            ThrowKind kind;
            std::vector<std::uint32_t> codes;
            Common::WString message;
        };
        const Case cases[] = {
            {ThrowKind::Error, {0xF9000B, TestSupport::ThrowingAction::kThrownCode},
                u"ASYNC: Exception has occurred during work execution."},
            {ThrowKind::StdException, {0xF9000B}, u"ASYNC: STD exception 'x' has occurred during work execution."},
            {ThrowKind::Unknown, {0xF9000B}, u"ASYNC: Unknown exception has occurred during work execution."},
        };
        for (const Case& c : cases)
        {
            Async::Detail::SilentSynchronousActionAdapter<std::function<void()>> action(
                [&] { TestSupport::Throw(c.kind, "x"); });
            RecordingHandler handler;
            EXPECT_FALSE(action.Execute(handler));
            ASSERT_EQ(handler.GetCount(), 1);
            std::vector<std::uint32_t> codes;
            for (Common::Error e = handler.GetResult(); !e.IsEmpty(); e = e.GetSubError())
                codes.push_back(e.GetCode());
            EXPECT_EQ(codes, c.codes);
            EXPECT_EQ(handler.GetResult().GetLineTag(), 0x30AD4F7563758C53ULL);
            EXPECT_THAT(handler.GetResult(), TestSupport::CatalogueMessageIs(c.message));
        }
    }

    TEST(SynchronousAction, AFailureOfRunGoesThroughApplyContext)
    {
        class Failing : public Async::SynchronousAction
        {
        public:
            explicit Failing(const Common::Error& result) : m_result(result) {}
            Common::Error Run() override { return m_result; }
            Common::Error ApplyContext(const Common::Error& error) override
            {
                ++applied;
                Common::Error context(9, 0xABC, "context");
                context.SetSubError(error);
                return context;
            }
            int applied = 0;

        private:
            Common::Error m_result;
        };
        Failing failing(Common::Error(1, 0x42, "run failed"));
        RecordingHandler failed;
        failing.Execute(failed);
        EXPECT_EQ(failing.applied, 1);
        EXPECT_THAT(failed.GetResult(), TestSupport::ChainIs(0xABCU, 0x42U));

        Failing succeeding((Common::Error()));
        RecordingHandler succeeded;
        succeeding.Execute(succeeded);
        EXPECT_EQ(succeeding.applied, 0);
        EXPECT_TRUE(succeeded.GetResult().IsEmpty());
    }

    // Records when it processes, to order it against the caller's handler.
    class OrderedHandler : public Async::DelegatingActionHandler
    {
    public:
        explicit OrderedHandler(std::vector<const char*>& events) : m_events(events) {}
        Common::Error ProcessResult(const Common::Error& result) override
        {
            m_events.push_back("delegating");
            return result;
        }

    private:
        std::vector<const char*>& m_events;
    };

    TEST(ActionWithCustomHandler, TheDelegatingHandlerProcessesFirstAndLivesWithTheJob)
    {
        std::vector<const char*> events;
        boost::shared_ptr<Async::DelegatingActionHandler> delegating(new OrderedHandler(events));
        const boost::weak_ptr<Async::DelegatingActionHandler> watch = delegating;
        ManualAction action;
        Async::Detail::ActionWithCustomHandler custom(action, delegating);
        delegating.reset();
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> caller(
            [&](const Common::Error&) { events.push_back("caller"); });
        boost::shared_ptr<Async::Job> job = custom.Execute(caller);
        EXPECT_TRUE(job);
        action.Complete();
        EXPECT_EQ(events, (std::vector<const char*>{"delegating", "caller"}));
        EXPECT_FALSE(watch.expired()) << "the adaptor and the job still hold it";
    }

    TEST(ExecuteWithSharedHandler, TheHandlerLivesAsLongAsTheJob)
    {
        RecordingHandler client;
        boost::shared_ptr<Async::ActionHandler> shared(
            new Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>>(
                [](const Common::Error&) {}, client));
        const boost::weak_ptr<Async::ActionHandler> watch = shared;
        ManualAction action;
        boost::shared_ptr<Async::Job> job = Async::ExecuteWithSharedHandler(action, shared);
        shared.reset();
        EXPECT_FALSE(watch.expired());
        action.Complete(Common::Error(1, 0x31, "done"));
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(0x31U));
        job.reset();
        EXPECT_TRUE(watch.expired());
    }

    TEST(ExecuteWithSuccessCallback, CallsBackOnSuccessOnlyThenCompletesTheClient)
    {
        for (const bool succeed : {true, false})
        {
            std::vector<const char*> events;
            Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> client(
                [&](const Common::Error&) { events.push_back("client"); });
            TestSupport::SyncAction action(succeed ? Common::Error() : Common::Error(1, 0x99, "failed"));
            const boost::shared_ptr<Async::Job> job =
                Async::ExecuteWithSuccessCallback(action, client, [&] { events.push_back("callback"); });
            EXPECT_EQ(events,
                succeed ? (std::vector<const char*>{"callback", "client"}) : (std::vector<const char*>{"client"}));
        }
    }

    TEST(ExecuteWithSuccessCallback, AThrowingCallbackStillCompletesTheClient)
    {
        RecordingHandler client;
        TestSupport::SyncAction action;
        const boost::shared_ptr<Async::Job> job =
            Async::ExecuteWithSuccessCallback(action, client, [] { TestSupport::Throw(ThrowKind::Unknown, ""); });
        ASSERT_EQ(client.GetCount(), 1);
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(0xF90013U));
    }
}
