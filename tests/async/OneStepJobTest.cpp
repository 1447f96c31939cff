#include "async/DelegatingActionHandler.h"
#include "async/Errors.h"
#include "async/OneStepJob.h"
#include "common/MessageCatalogue.h"

#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;
    using TestSupport::ThrowKind;


    class MappingJob : public Async::OneStepJob
    {
    public:
        explicit MappingJob(std::function<Common::Error()> onSuccess) : m_onSuccess(onSuccess) {}
        Common::Error OnSuccess() override { return m_onSuccess(); }

    private:
        std::function<Common::Error()> m_onSuccess;
    };

    TEST(OneStepJob, MapsSuccessThroughOnSuccessAndPassesFailures)
    {
        struct Case
        {
            Common::Error actionResult;
            std::vector<std::uint32_t> clientChain;
        };
        // A result the mapping returns is the job's; a failure completed in
        // the start comes under the job's owner record.
        const Case cases[] = {
            {Common::Error(), {0x808}},
            {Common::Error(1, 0x33, "failed"), {Async::kDescriptionCode, 0x33}},
        };
        for (const Case& c : cases)
        {
            const boost::shared_ptr<MappingJob> job(
                new MappingJob([] { return Common::Error(2, 0x808, "own result"); }));
            TestSupport::SyncAction action(c.actionResult);
            RecordingHandler client;
            job->Start(action, client);
            ASSERT_TRUE(client.IsCompleted());
            EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(c.clientChain));
        }

        const boost::shared_ptr<Async::OneStepJob> plain(new Async::OneStepJob);
        TestSupport::SyncAction action;
        RecordingHandler client;
        plain->Start(action, client);
        EXPECT_TRUE(client.GetResult().IsEmpty());
    }

    TEST(OneStepJob, CancelReachesTheRunningAction)
    {
        const boost::shared_ptr<Async::OneStepJob> job(new Async::OneStepJob);
        ManualAction action(true);
        RecordingHandler client;
        job->Start(action, client);
        job->Cancel();
        ASSERT_TRUE(client.IsCompleted());
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(TestSupport::UnidentifiedJobRecord(), Async::kCancelledCode));
    }

    // Whatever the mapping throws, the client is completed once, with the
    // action's own result as the cause of what it receives.
    TEST(OneStepJob, AThrowingMappingStillCompletesTheClient)
    {
        struct Case
        {
            std::function<void()> thrower;
            std::vector<std::uint32_t> codes;
        };
        const Case cases[] = {
            {[] { TestSupport::Throw(ThrowKind::Error, "thrown"); },
                {TestSupport::ThrowingAction::kThrownCode, 0x5150}},
            {[] { throw std::bad_alloc(); }, {Common::kOutOfMemoryCode, 0x5150}},
            {[] { TestSupport::Throw(ThrowKind::StdException, "mapping"); }, {0xF90012, 0x5150}},
            {[] { TestSupport::Throw(ThrowKind::Unknown, ""); }, {0xF90013, 0x5150}},
        };
        class ThrowingJob : public Async::OneStepJob
        {
        public:
            explicit ThrowingJob(const std::function<void()>& thrower) : m_thrower(thrower) {}
            Common::Error ProcessResult(const Common::Error&) override
            {
                m_thrower();
                return Common::Error();
            }

        private:
            std::function<void()> m_thrower;
        };
        for (const Case& c : cases)
        {
            const boost::shared_ptr<ThrowingJob> job(new ThrowingJob(c.thrower));
            ManualAction action;
            RecordingHandler client;
            job->Start(action, client);
            action.Complete(Common::Error(3, 0x5150, "incoming"));
            ASSERT_EQ(client.GetCount(), 1);
            EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(c.codes));
        }

        const boost::shared_ptr<MappingJob> job(
            new MappingJob([]() -> Common::Error { throw std::runtime_error("x"); }));
        TestSupport::SyncAction action;
        RecordingHandler client;
        job->Start(action, client);
        ASSERT_TRUE(client.IsCompleted());
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(std::vector<std::uint32_t>{0xF90012}));
        EXPECT_THAT(client.GetResult(),
            TestSupport::CatalogueMessageIs(
                u"ASYNC: STD exception 'x' has occurred during handling operation completion."));
    }

    TEST(WaitCompletionJob, AWaiterLearnsOfTheCompletionBeforeTheClientGetsTheResult)
    {
        for (const bool fail : {false, true})
        {
            const boost::shared_ptr<Async::WaitCompletionJob> job(new Async::WaitCompletionJob);
            ManualAction action;
            std::vector<std::string> events;
            Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> client(
                [&](const Common::Error& r) { events.push_back("client " + std::to_string(r.GetCode())); });
            Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> waiter(
                [&](const Common::Error& r) { events.push_back("waiter " + std::to_string(r.GetCode())); });
            job->Start(action, client);
            const boost::shared_ptr<Async::Job> waiting = job->Wait(waiter);
            ASSERT_TRUE(waiting);
            EXPECT_EQ(waiting->Describe().GetLineTag(), 0x5D07681B9131162AULL);
            EXPECT_TRUE(events.empty());
            action.Complete(fail ? Common::Error(1, 0x44, "failed") : Common::Error());
            EXPECT_EQ(events, (std::vector<std::string>{"waiter 0", fail ? "client 68" : "client 0"}));
        }
    }

    TEST(WaitCompletionJob, AWaiterAfterCompletionIsCompletedAtOnce)
    {
        const boost::shared_ptr<Async::WaitCompletionJob> job(new Async::WaitCompletionJob);
        TestSupport::SyncAction action(Common::Error(1, 0x44, "failed"));
        RecordingHandler client;
        job->Start(action, client);
        RecordingHandler waiter;
        EXPECT_FALSE(job->Wait(waiter));
        ASSERT_TRUE(waiter.IsCompleted());
        EXPECT_TRUE(waiter.GetResult().IsEmpty());
    }

    TEST(WaitCompletionJob, CancellingTheWaitLeavesTheJobRunning)
    {
        const boost::shared_ptr<Async::WaitCompletionJob> job(new Async::WaitCompletionJob);
        ManualAction action;
        RecordingHandler client;
        job->Start(action, client);
        RecordingHandler waiter;
        const boost::shared_ptr<Async::Job> waiting = job->Wait(waiter);
        waiting->Cancel();
        ASSERT_TRUE(waiter.IsCompleted());
        EXPECT_THAT(waiter.GetResult(), TestSupport::ChainIs(0xF90002U));
        EXPECT_EQ(waiter.GetResult().GetLineTag(), 0x5D07681B91311625ULL);
        EXPECT_EQ(action.GetCancelCount(), 0);
        EXPECT_FALSE(client.IsCompleted());
        action.Complete();
        EXPECT_TRUE(client.IsCompleted());
    }

    TEST(WaitCompletionHandler, WaitersLearnOfTheCompletionAfterTheTarget)
    {
        std::vector<std::string> events;
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> target(
            [&](const Common::Error& r) { events.push_back("target " + std::to_string(r.GetCode())); });
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> first(
            [&](const Common::Error& r) { events.push_back("first " + std::to_string(r.GetCode())); });
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> second(
            [&](const Common::Error& r) { events.push_back("second " + std::to_string(r.GetCode())); });
        boost::shared_ptr<Async::Job> firstJob;
        boost::shared_ptr<Async::Job> secondJob;
        {
            Async::WaitCompletionHandler handler(target);
            firstJob = handler.Wait(first);
            secondJob = handler.Wait(second);
            EXPECT_TRUE(events.empty());
            handler.Complete(Common::Error(1, 0x21, "result"));
            EXPECT_EQ(events, (std::vector<std::string>{"target 33", "first 0", "second 0"}));

            // The logic is gone with the completion and the released waits.
            firstJob.reset();
            secondJob.reset();
            RecordingHandler late;
            EXPECT_FALSE(handler.Wait(late));
            EXPECT_TRUE(late.IsCompleted());
        }
    }

    TEST(WaitCompletionHandler, AWaitJobKeepsTheGateAliveAfterTheHandlerIsGone)
    {
        RecordingHandler waiter;
        boost::shared_ptr<Async::Job> job;
        {
            Async::WaitCompletionHandler handler;
            job = handler.Wait(waiter);
            handler.Complete(Common::Error());
        }
        EXPECT_TRUE(waiter.IsCompleted());
        job.reset();
    }
}
