// The asynchronizer with a producer thread and completions on pool threads;
// also run under ThreadSanitizer.
#include "async/Asynchronizer.h"

#include "async/Errors.h"
#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using Host::ExecutionService;
    using TestSupport::EventLog;
    using TestSupport::OrderProbe;
    using TestSupport::RecordingHandler;
    using TestSupport::TestReader;

    // The same limit bounds the wait for the client inside RunWithProducer and the FinishWithin
    // call around it, so a lost completion shows up as a failed test and not as a hang.
    const std::chrono::milliseconds kLimit(20000);
    const std::uint32_t kFailureCode = 0x5150;

    // Runs the asynchronizer over a reader whose Read starts `produce` on a
    // thread of its own; the producer finishes the read.
    void RunWithProducer(const std::function<void(TestReader&)>& produce, RecordingHandler& client)
    {
        // The log, the thread object and the caller's function are captured by reference, so they
        // must outlive the read. The join below sees to that for the producer thread.
        EventLog log;
        std::thread producer;
        std::auto_ptr<Async::ActionReader> reader(
            new TestReader(log, [&](TestReader& r) { producer = std::thread([&produce, &r] { produce(r); }); }));
        const boost::shared_ptr<Async::Job> job = Async::AsynchronizerImpl::Execute(reader, client);
        const bool completed = client.WaitForCompletion(static_cast<int>(kLimit.count()));
        // The join comes before the assertion because a failed ASSERT_TRUE returns from this
        // function, and destroying a std::thread that is still joinable ends the process.
        producer.join();
        ASSERT_TRUE(completed);
    }

    TEST(AsynchronizerConcurrency, ConsumedActionsStartInOrderAndNeverOverlap)
    {
        const int kActions = 2000;
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::ThreadPool, 4);
        OrderProbe::Shared shared;
        RecordingHandler client;
        TestSupport::FinishWithin(kLimit, [&] {
            RunWithProducer(
                [&](TestReader& r) {
                    // The yield after i = 2, 5, 8 and so on varies how far the producer runs ahead
                    // of the pool threads. Each consume must return an empty error, as no action
                    // fails here.
                    for (int i = 0; i < kActions; ++i)
                    {
                        EXPECT_TRUE(r.Produce("p", new OrderProbe(shared, i)).IsEmpty());
                        if (i % 3 == 2)
                            std::this_thread::yield();
                    }
                    r.Finish();
                },
                client);
        });
        EXPECT_TRUE(client.GetResult().IsEmpty());
        EXPECT_EQ(0, shared.overlaps.load());
        EXPECT_EQ(kActions, shared.finished.load());
        // The starts must read 0, 1, ... 1999. The overlap count alone would not notice two
        // actions that ran apart but in the wrong order.
        std::vector<int> expected(kActions);
        for (int i = 0; i < kActions; ++i)
            expected[i] = i;
        std::lock_guard<std::mutex> lock(shared.lock);
        EXPECT_EQ(expected, shared.starts);
    }

    TEST(AsynchronizerConcurrency, ALastFailureThatFinishesBeforeTheReadIsAlwaysReported)
    {
        const int kRounds = 40;
        const int kActions = 4;
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::ThreadPool, 4);
        TestSupport::FinishWithin(kLimit, [&] {
            for (int round = 0; round < kRounds; ++round)
            {
                OrderProbe::Shared shared;
                RecordingHandler client;
                RunWithProducer(
                    [&](TestReader& r) {
                        // Only i = 3 fails, since 3 + 1 equals kActions. No later consume is left
                        // to return that failure, so it can reach the client only through the end
                        // of the job.
                        for (int i = 0; i < kActions; ++i)
                            r.Produce("p",
                                new OrderProbe(shared, i,
                                    i + 1 == kActions ? Common::Error(3, kFailureCode, "last failed")
                                                      : Common::Error()));
                        // Lets the failure complete before the read does, or
                        // nearly so.
                        TestSupport::WaitUntil(kLimit, [&] { return shared.finished.load() == kActions; });
                        // The pause steps through 0, 200, 400, 600 and 800 microseconds, each used
                        // in 8 of the 40 rounds; round 7 gives 7 % 5 = 2 and so 400. This moves
                        // the end of the read across the moment at which the failure is recorded.
                        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
                        r.Finish();
                    },
                    client);
                // Owner-context heads come first when the failure arrived
                // inside a start.
                EXPECT_TRUE(Async::ChainHolds(client.GetResult(), kFailureCode)) << "round " << round;
            }
        });
    }
}
