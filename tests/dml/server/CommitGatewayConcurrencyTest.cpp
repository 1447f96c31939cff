// Clients of one core under steady load: every client's calls keep coming
// back while the others go on, whatever the threads' timing. Also run under
// ThreadSanitizer.
#include "dml/server/CoreSamples.h"

#include "async/Gateway.h"

#include "support/BoundedWait.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace CoreSamples;

    const std::uint32_t kObjects = 1000;

    // Counts what it is given; a report of the whole store copies nothing.
    class CountingReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit&) override { ++count; }
        std::uint32_t count = 0;
    };

    // The clients' completions that ran on this thread.
    thread_local int t_completionsHere = 0;

    class CountingHandler : public Async::ActionHandler
    {
    public:
        void Complete(const Common::Error& result) override
        {
            // Counted first: once completed, the handler may be gone.
            ++t_completionsHere;
            recorded.Complete(result);
        }

        TestSupport::RecordingHandler recorded;
    };

    // A client thread repeating one kind of call; a call counts once it has
    // returned and its handler has been completed. While a call is under way
    // its thread may complete the others' calls, granting them the gate: how
    // many it completed in its longest stay is the measure of a client held
    // up by the others, which the threads' timing does not fake.
    class Client
    {
    public:
        typedef std::function<void(Client&)> Round;

        Client(const char* name, Round round) : m_name(name), m_round(round) {}

        void Start()
        {
            m_thread = std::thread([this] {
                while (!m_stop.load())
                    m_round(*this);
            });
        }
        void AskToStop() { m_stop.store(true); }
        void Join()
        {
            if (m_thread.joinable())
                m_thread.join();
        }

        // One call through the core; its result must be success.
        void Call(const std::function<JobPtr(Async::ActionHandler&)>& call)
        {
            CountingHandler handler;
            const int before = t_completionsHere;
            const JobPtr job = call(handler);
            const int completed = t_completionsHere - before;
            if (!handler.recorded.WaitForCompletion(120000) || !handler.recorded.GetResult().IsEmpty())
                ++m_failures;
            const int others = completed - (handler.recorded.GetThread() == std::this_thread::get_id() ? 1 : 0);
            if (others > m_mostOthers.load())
                m_mostOthers.store(others);
            ++m_calls;
        }

        const char* GetName() const { return m_name; }
        int GetCalls() const { return m_calls.load(); }
        int GetFailures() const { return m_failures.load(); }
        int GetMostOthers() const { return m_mostOthers.load(); }

    private:
        const char* m_name;
        Round m_round;
        std::atomic<bool> m_stop{false};
        std::atomic<int> m_calls{0};
        std::atomic<int> m_failures{0};
        std::atomic<int> m_mostOthers{0};
        std::thread m_thread;
    };

    // A core over 1,000 objects with three clients reporting in a loop, one
    // making and dropping subscriptions and two writers, every call through
    // the commit gateway, until they have completed kCalls calls and each
    // kEach. Whatever thread a grant runs on, no call of a client stays
    // while its thread completes more than kMostOthers of the others' calls.
    TEST(CommitGatewayConcurrency, EveryClientsCallsComeBackWhileTheOthersGoOn)
    {
        const int kCalls = 384;
        const int kEach = 8;
        // A thread grants a share of the waiting requests, then the host
        // service grants on; a call may meet two shares, its request's and
        // its release's.
        const int kMostOthers = 2 * static_cast<int>(Async::Detail::GatewayLogic::kGrantShare);
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4);
        CoreSetup setup;
        {
            const std::auto_ptr<Dml::ObjectRegistry> editor = setup.core->CreateObjectEditor();
            for (std::uint32_t id = 1; id <= kObjects; ++id)
                ASSERT_TRUE(RegisterObject(*editor, Person(id, id % 4)).IsEmpty());
        }

        const Dml::ViewSpec all(Share(Comp()), SharedUnit());
        const Dml::ViewSpec team(Share(Comp(Prop("team", Val(1U)))), SharedUnit());
        std::vector<std::unique_ptr<Client>> clients;
        for (const char* name : {"reporter 1", "reporter 2", "reporter 3"})
        {
            clients.emplace_back(new Client(name, [&](Client& client) {
                const std::auto_ptr<Dml::PostOffice> office = setup.core->CreatePostOffice();
                CountingReader reader;
                client.Call([&](Async::ActionHandler& h) { return office->Report(all, reader, h); });
            }));
        }
        clients.emplace_back(new Client("subscriber", [&](Client& client) {
            const std::auto_ptr<Dml::PostOffice> office = setup.core->CreatePostOffice();
            CountingReader snapshot;
            std::auto_ptr<Dml::Subscription> subscription;
            client.Call([&](Async::ActionHandler& h) { return office->Subscribe(team, snapshot, subscription, h); });
            subscription.reset();
        }));
        for (std::uint32_t writer = 1; writer <= 2; ++writer)
        {
            // Registers objects of its own and unregisters them again, so
            // the store stays near its size.
            std::shared_ptr<std::uint32_t> next = std::make_shared<std::uint32_t>(0);
            clients.emplace_back(new Client(writer == 1 ? "writer 1" : "writer 2", [&, writer, next](Client& client) {
                const std::auto_ptr<Dml::ObjectRegistry> editor = setup.core->CreateObjectEditor();
                const std::uint32_t id = writer * 100000 + (*next % 8);
                if ((*next / 8) % 2 == 0)
                {
                    const SharedUnit object = Share(Person(id, 1));
                    client.Call([&](Async::ActionHandler& h) { return editor->Register(*object, h); });
                }
                else
                {
                    const SharedUnit key = Share(Key(id));
                    client.Call([&](Async::ActionHandler& h) { return editor->Unregister(*key, h); });
                }
                ++*next;
            }));
        }

        const auto total = [&] {
            int sum = 0;
            for (const auto& client : clients)
                sum += client->GetCalls();
            return sum;
        };
        const auto done = [&] {
            for (const auto& client : clients)
                if (client->GetCalls() < kEach)
                    return false;
            return total() >= kCalls;
        };
        // Only a guard against a hang; the test asserts counts, not time.
        TestSupport::FinishWithin(std::chrono::minutes(4), [&] {
            for (const auto& client : clients)
                client->Start();
            while (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // All at once: a client stuck granting for the others comes
            // back only when they stop.
            for (const auto& client : clients)
                client->AskToStop();
            for (const auto& client : clients)
                client->Join();
        });
        std::ostringstream most;
        bool heldUp = false;
        for (const auto& client : clients)
        {
            most << " " << client->GetName() << " " << client->GetMostOthers() << ";";
            heldUp = heldUp || client->GetMostOthers() > kMostOthers;
        }
        EXPECT_FALSE(heldUp) << "a call stayed while its thread completed more than " << kMostOthers
                             << " of the others' calls:" << most.str();
        for (const auto& client : clients)
            EXPECT_EQ(0, client->GetFailures()) << client->GetName();

        // The store is whole: the 1,000 objects and whatever the writers left.
        const std::auto_ptr<Dml::PostOffice> office = setup.core->CreatePostOffice();
        CountingReader reader;
        ASSERT_TRUE(Waited([&](Async::ActionHandler& h) { return office->Report(all, reader, h); }).IsEmpty());
        EXPECT_LE(kObjects, reader.count);
        EXPECT_GE(kObjects + 16, reader.count);
    }
}
