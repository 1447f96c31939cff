#include "dml/post/LayerSamples.h"

#include "async/Errors.h"
#include "dml/post/BarrierPostOffice.h"
#include "support/BoundedWait.h"
#include "support/ScriptedPostOffice.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace LayerSamples;

namespace
{
    using std::chrono::milliseconds;

    // Reads started back to back while another thread completes the reads
    // below: each is refused or delivered, and completed once.
    TEST(BarrierConcurrencyTest, ReadsRacingCompletionsAreServedOneAtATime)
    {
        const boost::shared_ptr<TestSupport::ScriptedPostOffice> scripted =
            boost::make_shared<TestSupport::ScriptedPostOffice>();
        Dml::Server::BarrierPostOffice office(scripted, Factory());
        const Dml::ViewSpec spec(Share(Comp()), Share(Comp(Prop("Dml::DataStreamLimit", Val(std::uint32_t(1))))));
        IdReader snapshot;
        std::auto_ptr<Dml::Subscription> subscription;
        ASSERT_TRUE(
            Done([&](Async::ActionHandler& h) { return office.Subscribe(spec, snapshot, subscription, h); }).IsEmpty());
        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> inner = scripted->GetLastSubscription();
        inner->SetHoldReads(true);

        std::atomic<bool> stop(false);
        std::atomic<int> released(0);
        std::thread completer([&] {
            std::uint32_t id = 0;
            while (!stop.load())
            {
                if (!inner->HasHeldRead())
                {
                    std::this_thread::yield();
                    continue;
                }
                inner->PushAppeared(*Task(++id, 0, 0, 0));
                if (inner->ReleaseHeldRead())
                    released.fetch_add(1);
            }
        });

        const int reads = 400;
        std::vector<NotificationReader> readers(reads);
        std::vector<TestSupport::RecordingHandler> handlers(reads);
        std::vector<JobPtr> jobs(reads);
        for (int i = 0; i < reads; ++i)
            jobs[i] = subscription->Read(readers[i], handlers[i]);
        EXPECT_TRUE(TestSupport::WaitUntil(milliseconds(10000), [&] {
            for (const TestSupport::RecordingHandler& handler : handlers)
            {
                if (!handler.IsCompleted())
                    return false;
            }
            return true;
        }));
        stop.store(true);
        completer.join();

        int served = 0;
        int delivered = 0;
        for (int i = 0; i < reads; ++i)
        {
            ASSERT_EQ(1, handlers[i].GetCount());
            const Common::Error result = handlers[i].GetResult();
            if (result.Succeeded())
            {
                ++served;
                delivered += static_cast<int>(readers[i].calls.size());
            }
            else
            {
                EXPECT_EQ(Async::kLogicErrorCode, result.GetCode());
                EXPECT_TRUE(readers[i].calls.empty());
            }
        }
        EXPECT_EQ(released.load(), served);
        EXPECT_EQ(served, delivered);
    }
}
