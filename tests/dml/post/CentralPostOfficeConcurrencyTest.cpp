#include "dml/post/CentralPostOffice.h"

#include "async/Completion.h"
#include "dml/store/MemoryStoreSamples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    using namespace StoreSamples;
    using Dml::Server::CentralPostOffice;

    // Notes every call that runs while it is not registered, and how many
    // calls are inside it at once.
    class WatchedOffice : public Dml::PostOffice
    {
    public:
        WatchedOffice() : registered(false), running(0), calls(0), violations(0) {}

        JobPtr Subscribe(const Dml::ViewSpec& specification, Dml::ReportReader& reader,
            std::auto_ptr<Dml::Subscription>&, Async::ActionHandler& handler) override
        {
            return Report(specification, reader, handler);
        }

        JobPtr Report(const Dml::ViewSpec&, Dml::ReportReader&, Async::ActionHandler& handler) override
        {
            ++running;
            ++calls;
            if (!registered.load())
                ++violations;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            --running;
            return Async::CompleteWithSuccess(handler);
        }

        // Set before Register is asked for, cleared when Unregister completes.
        std::atomic<bool> registered;
        std::atomic<int> running;
        std::atomic<int> calls;
        std::atomic<int> violations;
    };

    class NullReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit&) override {}
    };

    // Marks the office unregistered at the moment Unregister completes; no
    // call may be running then, nor start later.
    class UnregisterHandler : public Async::ActionHandler
    {
    public:
        explicit UnregisterHandler(WatchedOffice& office) : m_office(office), done(false), result(), runningAtEnd(0) {}

        void Complete(const Common::Error& outcome) override
        {
            runningAtEnd = m_office.running.load();
            m_office.registered = false;
            result = outcome;
            done = true;
        }

    private:
        WatchedOffice& m_office;

    public:
        std::atomic<bool> done;
        Common::Error result;
        int runningAtEnd;
    };

    class WaitHandler : public Async::ActionHandler
    {
    public:
        WaitHandler() : count(0) {}
        void Complete(const Common::Error& outcome) override
        {
            result = outcome;
            ++count;
        }
        Common::Error result;
        std::atomic<int> count;
    };

    void WaitFor(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 20000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_TRUE(condition());
    }

    TEST(CentralPostOfficeConcurrencyTest, NoCallReachesAnOfficeOutsideItsRegistration)
    {
        const int kZones = 3;
        const int kRounds = 40;
        const int kClients = 4;
        const int kRequests = 300;

        std::auto_ptr<Dml::PostOffice> fallback(new WatchedOffice);
        WatchedOffice& defaultOffice = static_cast<WatchedOffice&>(*fallback);
        defaultOffice.registered = true;
        CentralPostOffice central(fallback, Factory());
        std::vector<WatchedOffice> offices(kZones);

        std::atomic<int> failures(0);
        std::vector<std::thread> threads;
        for (int zone = 0; zone < kZones; ++zone)
        {
            threads.emplace_back([&, zone] {
                WatchedOffice& office = offices[zone];
                const Dml::ViewSpec spec(Share(Comp(Prop("P", Val(std::uint32_t(zone))))), SharedUnit());
                for (int round = 0; round < kRounds; ++round)
                {
                    std::uint32_t index = 0;
                    office.registered = true;
                    WaitHandler registered;
                    const JobPtr registerJob = central.Register(spec, office, index, registered);
                    WaitFor([&] { return registered.count.load() == 1; });
                    if (!registered.result.Succeeded())
                        ++failures;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    UnregisterHandler unregistered(office);
                    const JobPtr unregisterJob = central.Unregister(index, unregistered);
                    WaitFor([&] { return unregistered.done.load(); });
                    if (!unregistered.result.Succeeded() || unregistered.runningAtEnd != 0)
                        ++failures;
                }
            });
        }
        for (int client = 0; client < kClients; ++client)
        {
            threads.emplace_back([&, client] {
                NullReader reader;
                for (int request = 0; request < kRequests; ++request)
                {
                    const std::uint32_t zone = std::uint32_t((request + client) % kZones);
                    const Dml::ViewSpec spec(
                        Share(Comp(Prop("P", Val(zone)), Prop("Q", Val(std::uint32_t(client))))), SharedUnit());
                    WaitHandler handler;
                    std::auto_ptr<Dml::Subscription> subscription;
                    const JobPtr job = (request % 2) ? central.Report(spec, reader, handler)
                                                     : central.Subscribe(spec, reader, subscription, handler);
                    WaitFor([&] { return handler.count.load() == 1; });
                    if (!handler.result.Succeeded())
                        ++failures;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();

        EXPECT_EQ(0, failures.load());
        int served = defaultOffice.calls.load();
        for (WatchedOffice& office : offices)
        {
            EXPECT_EQ(0, office.violations.load());
            served += office.calls.load();
        }
        EXPECT_EQ(kClients * kRequests, served);
    }
}
