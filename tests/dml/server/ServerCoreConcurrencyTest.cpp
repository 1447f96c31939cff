/*
 * Puts a core under two races and checks what the callers were told. In the first, ClientWork
 * loops on pool threads while the test thread calls DisposeAll; Bounded turns its calls into
 * blocking ones and Outcome sorts their results under a lock. The test thread reads Outcome
 * without the lock, so it must first wait for the handlers of all the works. In the second, a
 * thread lets go of a waiting read while the test thread commits the change that would complete
 * it.
 */
#include "dml/server/CoreSamples.h"

#include "async/ExecuteWork.h"
#include "async/Work.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
    using namespace CoreSamples;

    const std::uint32_t kDisposed = 0xFC0017;

    // What the clients saw.
    struct Outcome
    {
        // A registered value of 0 means the call stored nothing, so a report or a subscription
        // counts as a success without adding an id. Codes other than kDisposed are kept for the
        // final check.
        void Note(const Common::Error& result, std::uint32_t registered = 0)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (result.Succeeded())
            {
                ++succeeded;
                if (registered)
                    ids.insert(registered);
            }
            else if (result.GetCode() == kDisposed)
                ++disposed;
            else
                unexpected.push_back(result.GetCode());
        }

        std::mutex m_lock;
        int succeeded = 0;
        int disposed = 0;
        std::vector<std::uint32_t> unexpected;
        std::set<std::uint32_t> ids;
    };

    // A call that does not come back in time yields 0xDEAD, which is neither success nor kDisposed
    // and so ends up in Outcome's unexpected list. The job stays in a local until the wait is
    // over, because letting go of it can cancel the call.
    Common::Error Bounded(const std::function<JobPtr(Async::ActionHandler&)>& call)
    {
        TestSupport::RecordingHandler handler;
        const JobPtr job = call(handler);
        if (!handler.WaitForCompletion())
            return Common::Error(0x7E570002U, 0xDEAD);
        return handler.GetResult();
    }

    // A client on a pool thread: new handles each round, a registration, a
    // report and a subscription, each answered with success or 0xFC0017.
    class ClientWork : public Async::Work
    {
    public:
        ClientWork(Dml::ServerCore& core, std::uint32_t client, int rounds, Outcome& outcome)
            : m_core(core), m_client(client), m_rounds(rounds), m_outcome(outcome)
        {
        }

        Common::Error Run() override
        {
            for (int round = 0; round < m_rounds; ++round)
            {
                // Gives the clients separate id ranges as long as there are fewer than 1000
                // rounds: client 2 in round 5 registers 2006, and client 1 with 40 rounds uses
                // 1001 to 1040.
                const std::uint32_t id = m_client * 1000 + static_cast<std::uint32_t>(round) + 1;
                // DisposeAll switches existing handles off for good, so a client that kept its
                // first pair would get nothing but kDisposed after the first disposal.
                const std::auto_ptr<Dml::ObjectRegistry> editor = m_core.CreateObjectEditor();
                const std::auto_ptr<Dml::PostOffice> office = m_core.CreatePostOffice();
                const SharedUnit object = Share(Person(id, m_client));
                m_outcome.Note(Bounded([&](Async::ActionHandler& h) { return editor->Register(*object, h); }), id);
                CopyReader reader;
                const Dml::ViewSpec mine(Share(Comp(Prop("team", Val(m_client)))), SharedUnit());
                m_outcome.Note(Bounded([&](Async::ActionHandler& h) { return office->Report(mine, reader, h); }));
                std::auto_ptr<Dml::Subscription> subscription;
                CopyReader snapshot;
                m_outcome.Note(Bounded(
                    [&](Async::ActionHandler& h) { return office->Subscribe(mine, snapshot, subscription, h); }));
            }
            // Empty even when calls were answered with kDisposed: the work's own result only says
            // that the loop ran to its end, and the answers are in m_outcome.
            return Common::Error();
        }

        void Cancel() override {}

    private:
        Dml::ServerCore& m_core;
        const std::uint32_t m_client;
        const int m_rounds;
        Outcome& m_outcome;
    };

    TEST(ServerCoreConcurrency, ClientsOnThePoolWhileDisposeAllRuns)
    {
        // Declared before setup, so the core is destroyed while the service still exists.
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 8);
        CoreSetup setup;
        Outcome outcome;
        const std::uint32_t kClients = 3;
        std::vector<std::unique_ptr<TestSupport::RecordingHandler>> done;
        std::vector<JobPtr> jobs;
        for (std::uint32_t client = 1; client <= kClients; ++client)
        {
            std::auto_ptr<Async::Work> work(new ClientWork(*setup.core, client, 40, outcome));
            // Held by pointer because ExecuteWork gets a reference to the handler: growing the
            // vector moves the pointers, not the handlers.
            done.emplace_back(new TestSupport::RecordingHandler);
            jobs.push_back(Async::ExecuteWork(service.Get(), work, *done.back()));
        }
        // The pause spreads the 30 disposals over the clients' 360 calls (3 clients, 40 rounds, 3
        // calls).
        for (int round = 0; round < 30; ++round)
        {
            setup.core->DisposeAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (const auto& handler : done)
        {
            ASSERT_TRUE(handler->WaitForCompletion(30000));
            EXPECT_TRUE(handler->GetResult().Succeeded());
        }
        EXPECT_TRUE(outcome.unexpected.empty()) << outcome.unexpected.size() << " unexpected results";
        // Without this the test would also pass if the disposals had turned down every call.
        EXPECT_LT(0, outcome.succeeded);

        // Every registration that succeeded is stored.
        const std::auto_ptr<Dml::PostOffice> office = setup.core->CreatePostOffice();
        CopyReader all;
        ASSERT_TRUE(ReportAll(*office, all).IsEmpty());
        std::set<std::uint32_t> stored;
        for (const SharedUnit& object : all.objects)
            stored.insert(IdOf(*object));
        // Checked one way only: an id that is stored without a noted success does not fail the
        // test.
        for (const std::uint32_t id : outcome.ids)
            EXPECT_EQ(1U, stored.count(id)) << id;
    }
}

namespace
{
    using namespace CoreSamples;

    // A waiting read let go of on one thread while a commit on another
    // completes it: whichever comes first, its handler hears once, the
    // change or the cancel, and it and the reader may go right after that.
    TEST(ServerCoreConcurrency, AWaitingReadLetGoOfWhileACommitCompletesItCompletesOnce)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4);
        service->SetAsynchronizerEnabled(true);
        CoreSetup core;
        const std::auto_ptr<Dml::ObjectRegistry> editor(core.core->CreateObjectEditor());
        const std::auto_ptr<Dml::PostOffice> office(core.core->CreatePostOffice());
        CopyReader snapshot;
        std::auto_ptr<Dml::Subscription> subscription;
        const Dml::ViewSpec all(Share(Comp()), SharedUnit());
        ASSERT_TRUE(Bounded([&](Async::ActionHandler& h) {
            return office->Subscribe(all, snapshot, subscription, h);
        }).Succeeded());
        for (std::uint32_t round = 1; round <= 300; ++round)
        {
            std::unique_ptr<NotificationReader> changes(new NotificationReader);
            std::unique_ptr<TestSupport::RecordingHandler> handler(new TestSupport::RecordingHandler);
            // The job is declared after the handler and the reader, so at the end of a round it
            // goes first and the two objects it was given go after it.
            JobPtr job = subscription->Read(*changes, *handler);
            std::thread releasing([&job] { job.reset(); });
            const UnitPtr object = Object(round, 0, 1);
            EXPECT_TRUE(Bounded([&](Async::ActionHandler& h) { return editor->Register(*object, h); }).Succeeded());
            // The thread resets job through a reference, so it must have ended before job leaves
            // scope.
            releasing.join();
            ASSERT_TRUE(handler->WaitForCompletion());
            // The result is not looked at, since the change and the cancel are both right; a
            // second completion is what fails here.
            ASSERT_EQ(handler->GetCount(), 1);
        }
        subscription.reset();
    }
}
