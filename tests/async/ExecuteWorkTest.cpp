/*
 * Sends work through Async::ExecuteWork on a service that runs it inline, on pool threads or one
 * item at a time on demand, and checks what the client hears and how long the work lives.
 * Ownership passes from the caller's auto_ptr to the job, and the work goes away once the job and
 * the service have both let go of it. The test works report through pointers to locals of the
 * test, since the object may be gone when the result is checked. The remaining tests cover the
 * adaptors that turn plain calls into work and the scope that switches a thread's environment.
 */
#include "async/Errors.h"
#include "async/Completion.h"
#include "async/ExecuteWork.h"

#include "standins/ExecutionService.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace
{
    using Host::ExecutionService;
    using TestSupport::RecordingHandler;

    const std::uint32_t kWorkFailure = 0x6060;

    // Records where it ran and when it is destroyed.
    class ProbeWork : public Async::Work
    {
    public:
        // The flag lies outside the object so that it can be read after destruction; it must
        // outlive the work.
        ProbeWork(const Common::Error& result, bool* destroyed) : m_result(result), m_destroyed(destroyed) {}
        ~ProbeWork() { *m_destroyed = true; }

        Common::Error Run() override
        {
            ranOn = std::this_thread::get_id();
            ++runs;
            return m_result;
        }
        // Does nothing, so a run count of zero after a cancel comes from the job skipping Run and
        // not from this work.
        void Cancel() override {}

        std::thread::id ranOn;
        int runs = 0;

    private:
        Common::Error m_result;
        bool* m_destroyed;
    };


    TEST(ExecuteWork, AnInlineCompletionIsDeliveredOnceAfterTheServiceReturned)
    {
        ExecutionService service(ExecutionService::Mode::Inline);
        for (const bool failing : {false, true})
        {
            bool destroyed = false;
            std::auto_ptr<Async::Work> work(
                new ProbeWork(failing ? Common::Error(1, kWorkFailure, "work failed") : Common::Error(), &destroyed));
            RecordingHandler client;
            boost::shared_ptr<Async::Job> job = Async::ExecuteWork(service, work, client);
            // The call has taken the work out of the caller's auto_ptr.
            EXPECT_EQ(work.get(), nullptr);
            ASSERT_TRUE(job);
            EXPECT_EQ(client.GetCount(), 1);
            EXPECT_EQ(client.GetThread(), std::this_thread::get_id());
            if (!failing)
            {
                // Success arrives as an empty error, without the context that a failure gets.
                EXPECT_TRUE(client.GetResult().IsEmpty());
                continue;
            }
            // A failure that arrives before the service's Execute returned
            // carries the data-binding job's context.
            const Common::Error result = client.GetResult();
            // The chain runs from the outside in: the context added by the job, then the code that
            // Run returned.
            EXPECT_THAT(result, TestSupport::ChainIs((std::vector<std::uint32_t>{0xF90004, kWorkFailure})));
            EXPECT_EQ(result.GetLineTag(), 0x40B6B675B5F23512ULL);
            EXPECT_THAT(result, TestSupport::CatalogueMessageIs(u"ASYNC: Data binding job."));
            EXPECT_FALSE(destroyed);
            // Completion did not free the work; releasing the last job handle does.
            job.reset();
            EXPECT_TRUE(destroyed);
        }
    }

    TEST(ExecuteWork, RunsOnAPoolThread)
    {
        ExecutionService service(ExecutionService::Mode::ThreadPool, 2);
        bool destroyed = false;
        // The raw pointer is kept because ExecuteWork empties the auto_ptr. It is valid only until
        // the job is released below.
        ProbeWork* probe = new ProbeWork(Common::Error(), &destroyed);
        std::auto_ptr<Async::Work> work(probe);
        RecordingHandler client;
        boost::shared_ptr<Async::Job> job = Async::ExecuteWork(service, work, client);
        ASSERT_TRUE(client.WaitForCompletion());
        EXPECT_TRUE(client.GetResult().IsEmpty());
        // The client may still be completed here, when the pool finished
        // before the service's Execute returned.
        ASSERT_TRUE(service.WaitIdle());
        // Read only after WaitIdle, when no pool thread can still be writing the probe's fields.
        EXPECT_EQ(probe->runs, 1);
        EXPECT_NE(probe->ranOn, std::this_thread::get_id());
        job.reset();
        EXPECT_TRUE(destroyed);
    }

    TEST(ExecuteWork, TheWorkLivesAsLongAsTheJob)
    {
        // Manual mode queues the work until RunOne is called, so the state before and after the
        // run can be checked separately.
        ExecutionService service(ExecutionService::Mode::Manual);
        bool destroyed = false;
        std::auto_ptr<Async::Work> work(new ProbeWork(Common::Error(), &destroyed));
        RecordingHandler client;
        boost::shared_ptr<Async::Job> job = Async::ExecuteWork(service, work, client);
        EXPECT_FALSE(client.IsCompleted());
        EXPECT_FALSE(destroyed);
        ASSERT_TRUE(service.RunOne());
        EXPECT_EQ(client.GetCount(), 1);
        EXPECT_FALSE(destroyed) << "the job still holds the work";
        job.reset();
        EXPECT_TRUE(destroyed);
    }

    TEST(ExecuteWork, ACancelledJobIsNotRun)
    {
        ExecutionService service(ExecutionService::Mode::Manual);
        bool destroyed = false;
        ProbeWork* probe = new ProbeWork(Common::Error(), &destroyed);
        std::auto_ptr<Async::Work> work(probe);
        RecordingHandler client;
        boost::shared_ptr<Async::Job> job = Async::ExecuteWork(service, work, client);
        job->Cancel();
        // The cancelled item still occupies its place in the queue: RunOne finds and consumes it,
        // but Run is not called.
        ASSERT_TRUE(service.RunOne());
        EXPECT_EQ(probe->runs, 0);
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(TestSupport::DataBindingJobRecord(), Async::kCancelledCode));
    }

    // Lets go of the job's handle while it runs.
    class DroppingWork : public Async::Work
    {
    public:
        // Takes the caller's handle by reference because the work has to exist before the job
        // does. The handle is filled in later and must outlive the work.
        DroppingWork(boost::shared_ptr<Async::Job>& job, bool* destroyed, int* runs)
            : m_job(job), m_destroyed(destroyed), m_runs(runs)
        {
        }
        ~DroppingWork() { *m_destroyed = true; }

        Common::Error Run() override
        {
            // This may be the last outside handle to the job that owns this work. The next line
            // still uses a member, so the object has to survive until Run returns.
            m_job.reset();
            ++*m_runs;
            return Common::Error();
        }
        void Cancel() override {}

    private:
        boost::shared_ptr<Async::Job>& m_job;
        bool* m_destroyed;
        // Counted outside the object, which is already destroyed when the test reads the number.
        int* m_runs;
    };

    // The service still holds the work and the job's control when the
    // caller lets go: a queued work is skipped, a running one runs on, and
    // the caller, who has gone, hears nothing.
    TEST(ExecuteWork, AJobDroppedBeforeItCompletesKeepsItsWorkUntilTheServiceIsDone)
    {
        ExecutionService service(ExecutionService::Mode::Manual);
        bool queuedDestroyed = false;
        int queuedRuns = 0;
        // Only satisfies the constructor: the queued work is skipped, so its Run never touches
        // this handle.
        boost::shared_ptr<Async::Job> unused;
        std::auto_ptr<Async::Work> queuedWork(new DroppingWork(unused, &queuedDestroyed, &queuedRuns));
        RecordingHandler queuedClient;
        // Resetting the returned handle drops the job while its work is still in the queue.
        Async::ExecuteWork(service, queuedWork, queuedClient).reset();

        bool runningDestroyed = false;
        int runningRuns = 0;
        RecordingHandler runningClient;
        boost::shared_ptr<Async::Job> job;
        std::auto_ptr<Async::Work> work(new DroppingWork(job, &runningDestroyed, &runningRuns));
        // Manual mode guarantees that the handle is assigned before Run resets it. An inline run
        // would reset an empty handle and the assignment would then keep the job alive.
        job = Async::ExecuteWork(service, work, runningClient);

        // Takes the dropped job first, as it was queued first. Its work is freed without running,
        // while the second work stays queued.
        ASSERT_TRUE(service.RunOne());
        EXPECT_EQ(queuedRuns, 0) << "a dropped job is cancelled";
        EXPECT_TRUE(queuedDestroyed);
        EXPECT_FALSE(runningDestroyed);
        ASSERT_TRUE(service.RunOne());
        EXPECT_EQ(runningRuns, 1);
        // Run gave up the caller's handle, so the work is gone once the service finishes with it,
        // without a reset here.
        EXPECT_TRUE(runningDestroyed);
        // Each client is answered exactly once: the skipped job with a cancelled chain, the one
        // that ran with success.
        EXPECT_THAT(
            queuedClient.GetResult(), TestSupport::ChainIs(TestSupport::DataBindingJobRecord(), Async::kCancelledCode));
        EXPECT_EQ(queuedClient.GetCount(), 1);
        EXPECT_TRUE(runningClient.GetResult().Succeeded());
        EXPECT_EQ(runningClient.GetCount(), 1);
    }

    TEST(ExecuteWork, AThrowingServiceReachesTheClientAsAStartFailure)
    {
        class ThrowingService : public ExecutionService
        {
        public:
            ThrowingService() : ExecutionService(Mode::Inline) {}
            boost::shared_ptr<Async::Job> Execute(Async::Work&, Async::ActionHandler&) override
            {
                throw std::runtime_error("no threads");
            }
        } service;
        bool destroyed = false;
        std::auto_ptr<Async::Work> work(new ProbeWork(Common::Error(), &destroyed));
        RecordingHandler client;
        // The exception must not leave this call; it is turned into an error for the client, with
        // the exception's text placed in the message.
        Async::ExecuteWork(service, work, client);
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(0xF90007U));
        EXPECT_THAT(client.GetResult(),
            TestSupport::CatalogueMessageIs(
                u"ASYNC: STD exception 'no threads' has occurred during operation 'Выполнить'."));
    }

    Common::Error Fail() { return Common::Error(1, kWorkFailure, "adapted"); }
    // A global, because a plain function pointer cannot carry state.
    int g_silentCalls = 0;
    void Silent() { ++g_silentCalls; }

    TEST(WorkAdaptors, RunTheirCallAndKeepTheirDataAlive)
    {
        // Starts from zero even when the test is repeated in one process.
        g_silentCalls = 0;
        Async::WorkAdaptor<Common::Error (*)()> adapted(Fail);
        // Cancelling the adaptor beforehand does not prevent the call: Run below still returns its
        // error.
        adapted.Cancel();
        EXPECT_EQ(adapted.Run().GetCode(), kWorkFailure);

        const boost::shared_ptr<void> data(new int(1));
        {
            Async::SilentWorkAdaptor<void (*)(), boost::shared_ptr<void>> silent(Silent, data);
            // One reference is the local one, the other is held by the adaptor until the block
            // ends.
            EXPECT_EQ(data.use_count(), 2);
            silent.Cancel();
            // The adapted call returns nothing, so the adaptor itself supplies the empty error.
            EXPECT_TRUE(silent.Run().IsEmpty());
            EXPECT_EQ(g_silentCalls, 1);
        }
        EXPECT_EQ(data.use_count(), 1);
    }

    TEST(ThreadEnvironmentScope, EntersTheEnvironmentAndRestoresTheThreadsOwn)
    {
        ExecutionService service(ExecutionService::Mode::ThreadPool, 1);
        const std::uint32_t own = ExecutionService::GetCurrentEnvironmentId();
        boost::shared_ptr<Async::ThreadEnvironment> foreign;
        std::uint32_t foreignId = 0;
        // The environment is fetched on another thread because it belongs to the calling thread;
        // here it would equal the test's own. The join makes both captured variables readable
        // afterwards.
        std::thread([&] {
            foreign = service.GetThreadEnvironment();
            foreignId = ExecutionService::GetCurrentEnvironmentId();
        }).join();
        ASSERT_TRUE(foreign);
        ASSERT_NE(foreignId, own);
        {
            Async::ThreadEnvironmentScope scope(foreign);
            EXPECT_EQ(ExecutionService::GetCurrentEnvironmentId(), foreignId);
            RecordingHandler inside;
            // The handler notes the environment it was called in, which shows that completions
            // inside the scope see the entered one.
            Async::CompleteWithSuccess(inside);
            EXPECT_EQ(inside.GetEnvironmentId(), foreignId);
        }
        EXPECT_EQ(ExecutionService::GetCurrentEnvironmentId(), own);
        {
            // The extra parentheses keep this from being parsed as a function declaration. A scope
            // built from an empty pointer must leave the environment as it is.
            Async::ThreadEnvironmentScope empty((boost::shared_ptr<Async::ThreadEnvironment>()));
            EXPECT_EQ(ExecutionService::GetCurrentEnvironmentId(), own);
        }
        service.SetEnvironmentsEnabled(false);
        // With environments off the service returns an empty pointer, the same value that the
        // scope above accepts.
        EXPECT_FALSE(service.GetThreadEnvironment());
    }
}
