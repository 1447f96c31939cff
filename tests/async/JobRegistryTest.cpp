/*
 * Checks how a job registry follows its running operations and what a shutdown does to them, then
 * how a waiting handler blocks for a result. A fixture joins a registry to its owner and to a
 * client that logs each completion, and actions completed by hand let a test choose the order of
 * events. An operation enters the registry through a record that carries its data and its client.
 * A shutdown completes when no record is left, and work offered after it has begun is refused
 * through the same client.
 */
#include "async/DelegatingActionHandler.h"
#include "async/Errors.h"
#include "async/Gateway.h"
#include "async/JobRegistry.h"
#include "async/WaitingHandler.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"

#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ScopedAsyncService.h"
#include "support/TraceCapture.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;
    using TestSupport::ThrowKind;

    typedef Async::JobRegistry<int> Registry;

    class Owner : public Async::DescriptiveEntityBase
    {
    public:
        Async::EntityDescription Describe() const override { return Async::EntityDescription(0x0E, u"writer"); }
    };

    // Records every client completion with its data; may throw instead.
    class Clients : public Registry::CompletionHandler
    {
    public:
        void Complete(const Common::Error& result, int& data) override
        {
            codes.push_back(result.GetCode());
            // Looks for the cancelled code through the error's chain, since the outer code stored
            // above need not be that one.
            cancelled.push_back(Async::ChainHolds(result, Async::kCancelledCode));
            data_.push_back(data);
            // Throws last, so a completion that throws has already been logged.
            if (thrower)
                thrower();
        }

        std::vector<std::uint32_t> codes;
        std::vector<bool> cancelled;
        std::vector<int> data_;
        std::function<void()> thrower;
    };

    struct Fixture
    {
        // The registry gets the address of the owner, so the owner is declared first: members are
        // built in that order and destroyed in reverse.
        Fixture() : registry(&owner) {}

        // The action is passed by reference and not kept by the fixture, so the tests declare it
        // themselves and keep it until its operation is over.
        boost::shared_ptr<Async::Job> Run(Async::Action& action, int data)
        {
            return registry.Execute(boost::shared_ptr<Registry::ClientExecutionRecord>(
                                        new Registry::ClientExecutionRecord(registry, data, clients)),
                action);
        }

        Owner owner;
        Registry registry;
        Clients clients;
    };


    TEST(JobRegistry, ShutdownOfAnEmptyRegistryCompletesAtOnce)
    {
        for (const bool hard : {false, true})
        {
            Fixture f;
            RecordingHandler shutdown;
            // A job comes back even though the handler has completed inside the call; only a
            // repeated shutdown returns none.
            const boost::shared_ptr<Async::Job> job = f.registry.Shutdown(shutdown, hard);
            ASSERT_TRUE(job);
            ASSERT_TRUE(shutdown.IsCompleted());
            EXPECT_TRUE(shutdown.GetResult().IsEmpty());
            EXPECT_EQ(job->Describe().GetLineTag(), 0x6298A2D9C3A1E7A3ULL);
            // The text can be compared only where the catalogue supplies messages; the line tag is
            // checked either way.
            if (Common::GetMessageText(Common::Msg::AsyncLogicError))
            {
                EXPECT_TRUE(job->Describe().text ==
                    (hard ? u"ASYNC: Job registry hard shutdown job." : u"ASYNC: Job registry soft shutdown job."));
            }
        }
    }

    TEST(JobRegistry, CompletedJobsNoLongerCount)
    {
        Fixture f;
        TestSupport::SyncAction sync;
        ManualAction manual;
        // This operation is over before Run returns, while the next one ends only at
        // manual.Complete. Both ways of ending must remove the record, or the soft shutdown below
        // would stay open.
        f.Run(sync, 1);
        const boost::shared_ptr<Async::Job> job = f.Run(manual, 2);
        manual.Complete(Common::Error(1, 0x31, "done"));
        EXPECT_EQ(f.clients.codes, (std::vector<std::uint32_t>{0, 0x31}));
        EXPECT_EQ(f.clients.data_, (std::vector<int>{1, 2}));
        RecordingHandler shutdown;
        f.registry.Shutdown(shutdown, false);
        EXPECT_TRUE(shutdown.IsCompleted());
    }

    // A soft shutdown waits for both running jobs in either order of
    // completion; a hard one cancels them first.
    TEST(JobRegistry, SoftShutdownWaitsAndHardShutdownCancels)
    {
        for (const bool hard : {false, true})
        {
            for (const bool firstFirst : {true, false})
            {
                Fixture f;
                // With true the action honours a cancel by completing as cancelled, which is how
                // the hard shutdown can finish within its own call.
                ManualAction first(true);
                ManualAction second(true);
                const boost::shared_ptr<Async::Job> a = f.Run(first, 1);
                const boost::shared_ptr<Async::Job> b = f.Run(second, 2);
                RecordingHandler shutdown;
                const boost::shared_ptr<Async::Job> job = f.registry.Shutdown(shutdown, hard);
                ASSERT_TRUE(job);
                EXPECT_EQ(first.GetCancelCount(), hard ? 1 : 0);
                EXPECT_EQ(second.GetCancelCount(), hard ? 1 : 0);
                if (hard)
                {
                    // The honoured cancels have completed both jobs.
                    EXPECT_TRUE(shutdown.IsCompleted());
                    EXPECT_EQ(f.clients.cancelled, (std::vector<bool>{true, true}));
                    // Both jobs are over by now, so there is no order left to vary. This leaves
                    // only the inner loop, which a hard shutdown therefore runs once.
                    break;
                }
                EXPECT_FALSE(shutdown.IsCompleted());
                (firstFirst ? first : second).Complete();
                EXPECT_FALSE(shutdown.IsCompleted()) << "one job is still running";
                (firstFirst ? second : first).Complete();
                ASSERT_TRUE(shutdown.IsCompleted());
                EXPECT_TRUE(shutdown.GetResult().IsEmpty());
                // The log follows the order of completion and not of starting: finishing the
                // second job first gives {2, 1}.
                EXPECT_EQ(f.clients.data_, firstFirst ? (std::vector<int>{1, 2}) : (std::vector<int>{2, 1}));
            }
        }
    }

    TEST(JobRegistry, NewWorkIsRefusedOnceShutdownHasBegun)
    {
        Fixture f;
        // Keeps the shutdown pending, as an empty registry would complete it at once and the
        // refusal would not be seen during one.
        ManualAction running;
        const boost::shared_ptr<Async::Job> keep = f.Run(running, 1);
        RecordingHandler shutdown;
        f.registry.Shutdown(shutdown, false);

        ManualAction refused;
        const boost::shared_ptr<Async::Job> job = f.Run(refused, 7);
        // A refusal still returns a job, so a handle does not tell the caller that its work was
        // accepted; only the client's result does.
        EXPECT_TRUE(job);
        EXPECT_FALSE(refused.IsStarted());
        EXPECT_EQ(f.clients.codes, std::vector<std::uint32_t>{0xF9000A});
        // The refused client gets its own data back, here 7, and can tell which operation was
        // turned away.
        EXPECT_EQ(f.clients.data_, std::vector<int>{7});

        // Had the refused record been counted, one would remain after this completion and the
        // shutdown would still be waiting.
        running.Complete();
        EXPECT_TRUE(shutdown.IsCompleted()) << "the refused record never counted";
    }

    TEST(JobRegistry, ARefusalCarriesItsCatalogueText)
    {
        Fixture f;
        RecordingHandler shutdown;
        f.registry.Shutdown(shutdown, false);
        // Keeps the whole error, because the shared client stores only its code and the line tag
        // and text are needed here.
        class Recording : public Registry::CompletionHandler
        {
        public:
            void Complete(const Common::Error& result, int&) override { error = result; }
            Common::Error error;
        } client;
        // This action would complete with success if it were started, so an error at the client
        // can come only from the refusal.
        TestSupport::SyncAction action;
        f.registry.Execute(boost::shared_ptr<Registry::ClientExecutionRecord>(
                               new Registry::ClientExecutionRecord(f.registry, 0, client)),
            action);
        EXPECT_EQ(client.error.GetLineTag(), 0x6298A2D9C3A1E7CFULL);
        EXPECT_THAT(client.error, TestSupport::CatalogueMessageIs(u"Выполняется остановка службы."));
    }

    TEST(JobRegistry, ASecondShutdownFailsAtOnce)
    {
        Fixture f;
        ManualAction running;
        const boost::shared_ptr<Async::Job> keep = f.Run(running, 1);
        RecordingHandler first;
        // The running action does not honour cancels, so even a hard shutdown stays pending until
        // the action is completed below.
        f.registry.Shutdown(first, true);
        RecordingHandler second;
        // The second handler hears its failure inside the call and no job is returned. The first
        // shutdown keeps its place and still completes when the running job ends.
        EXPECT_FALSE(f.registry.Shutdown(second, false));
        ASSERT_TRUE(second.IsCompleted());
        const Common::Error error = second.GetResult();
        EXPECT_THAT(error, TestSupport::ChainIs(0xF90001U));
        EXPECT_EQ(error.GetLineTag(), 0x6298A2D9C3A1E7EAULL);
        EXPECT_EQ(error.GetNumberParameter("TraceLevel"), 1U);
        EXPECT_THAT(
            error, TestSupport::CatalogueMessageIs(u"ASYNC: The operation is already being cancelled at the moment."));
        EXPECT_FALSE(first.IsCompleted());
        running.Complete();
        EXPECT_TRUE(first.IsCompleted());
    }

    TEST(JobRegistry, AThrowingClientIsTracedAndTheRecordStillEnds)
    {
        // One row for each kind of exception. The codes are the expected chain from the outside
        // in: a thrown Error stays beneath 0xF90011, while the other kinds leave a single code.
        struct Case
        {
            ThrowKind kind;
            std::vector<std::uint32_t> codes;
            std::uint64_t lineTag;
        };
        const Case cases[] = {
            {ThrowKind::Error, {0xF90011, TestSupport::ThrowingAction::kThrownCode}, 0x6298A2D9C3A1E768ULL},
            {ThrowKind::StdException, {0xF90012}, 0x6298A2D9C3A1E76EULL},
            {ThrowKind::Unknown, {0xF90013}, 0x6298A2D9C3A1E774ULL},
        };
        for (const Case& c : cases)
        {
            TestSupport::TraceCapture traces(true);
            Fixture f;
            f.clients.thrower = [&] { TestSupport::Throw(c.kind, "client"); };
            ManualAction action;
            const boost::shared_ptr<Async::Job> job = f.Run(action, 1);
            // The client throws inside this call. Nothing here catches it, so the test goes on
            // only if the record has dealt with the exception itself.
            action.Complete();
            const auto captured = traces.Take();
            // Must stop the test on a mismatch, as the element is read right after.
            ASSERT_EQ(captured.size(), 1U);
            EXPECT_EQ(captured[0].level, 4);
            EXPECT_THAT(captured[0].error, TestSupport::ChainIs(c.codes));
            EXPECT_EQ(captured[0].error.GetLineTag(), c.lineTag);
            // The trace's level and the error's TraceLevel parameter are separate values, 4 and 1
            // here.
            EXPECT_EQ(captured[0].error.GetNumberParameter("TraceLevel"), 1U);
            RecordingHandler shutdown;
            // A soft shutdown cancels nothing, so completing at once proves that no record was
            // left behind by the exception.
            f.registry.Shutdown(shutdown, false);
            EXPECT_TRUE(shutdown.IsCompleted()) << "the record has unregistered";
        }
    }

    TEST(JobRegistry, TheRecordsJobCancelsItsOperation)
    {
        Fixture f;
        ManualAction action(true);
        const boost::shared_ptr<Async::Job> job = f.Run(action, 3);
        // The action honours the cancel, so the client has completed by the time this returns and
        // no wait is needed.
        job->Cancel();
        EXPECT_EQ(action.GetCancelCount(), 1);
        EXPECT_EQ(f.clients.cancelled, std::vector<bool>{true});
    }

    TEST(WaitingHandler, BlocksUntilAPoolThreadCompletes)
    {
        TestSupport::FinishWithin(std::chrono::seconds(10), [] {
            ManualAction action;
            Async::JobControl control;
            Async::WaitingHandler waiting;
            // The action is started before the thread exists, so the completer surely finds an
            // operation to complete.
            control.Perform(action, waiting, nullptr);
            std::thread completer([&] {
                // The pause makes it likely that the wait is already blocking when the result
                // arrives; the expected result is the same if it is not.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                action.Complete(Common::Error(1, 0x77, "late"));
            });
            EXPECT_THAT(waiting.Wait(0), TestSupport::ChainIs(0x77U));
            // Joined before the lambda ends, because the thread uses the local action by
            // reference.
            completer.join();
        });
    }

    // The waiting thread runs a gateway grant: the next grant, which the
    // wait needs, is pending for this very thread. Before it blocks, the
    // wait hands that grant to the host service, or runs it first when
    // there is none.
    TEST(WaitingHandler, WaitingOnAThreadTheAwaitedWorkNeedsDoesNotDeadlock)
    {
        // The pass without a service leaves the pointer empty, so the waiting thread has to run
        // the pending grant itself.
        for (const bool withService : {true, false})
        {
            std::unique_ptr<TestSupport::ScopedAsyncService> service;
            if (withService)
                service.reset(new TestSupport::ScopedAsyncService(Host::ExecutionService::Mode::ThreadPool, 2));
            TestSupport::FinishWithin(std::chrono::seconds(10), [&] {
                std::auto_ptr<Async::Gateway::Flag> held;
                std::auto_ptr<Async::Gateway::Flag> first;
                std::auto_ptr<Async::Gateway::Flag> second;
                // The gate starts out held through this flag, so both captures queue until a flag
                // is released.
                Async::Gateway gate(held, "blocked");
                Async::WaitingHandler waiting;
                // Starts as an error, so the check for an empty result fails if the first grant
                // never ran its wait.
                Common::Error waited = Async::LogicError();
                Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> onFirst(
                    [&](const Common::Error&) {
                        // The gate is held by this grant; the second request waits.
                        const boost::shared_ptr<Async::Job> job = gate.Capture(second, waiting);
                        // Gives the gate up to the second request. Without this the wait below
                        // could not end, since its handler completes only when that request is
                        // granted.
                        first.reset();
                        waited = waiting.Wait(0);
                    });
                const boost::shared_ptr<Async::Job> firstJob = gate.Capture(first, onFirst);
                // Sets off the whole chain: the first grant runs its handler, which queues the
                // second request, releases its own flag and waits. The result is read straight
                // after, so all of that has to happen within this reset.
                held.reset();
                EXPECT_TRUE(waited.IsEmpty()) << "service " << withService;
                // The flag must have been filled in too, which shows that the wait ended through a
                // real grant.
                EXPECT_TRUE(second.get());
            });
        }
    }
}
