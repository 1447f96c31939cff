/*
 * Stresses one filtering queue from two threads: a pusher consumes messages 1 to 3000 while the
 * main thread keeps starting reads and releasing their jobs. The pusher sets a flag after its last
 * push, which ends the loop; after the join, one final read takes whatever is still queued. The
 * ids from all collectors are then merged and checked.
 */
#include "dml/post/DispatchSamples.h"

#include "dml/post/FilteringQueue.h"
#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/RecordingCommitHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

using namespace DispatchSamples;

namespace
{
    // Reads let go while another thread pushes: whatever the moment of the
    // drop, every message reaches exactly one read, either the one it was
    // handed to or a later one. Consumers and handlers live to the end.
    TEST(FilteringQueueConcurrency, ReadsDroppedWhileAnotherThreadPushesLoseNoMessage)
    {
        TestSupport::FinishWithin(std::chrono::seconds(60), [] {
            const std::uint32_t kMessages = 3000;
            std::auto_ptr<Dml::ObjectPattern> pattern = GroupPattern(1);
            boost::shared_ptr<Async::ObjectConsumer<Dml::Message>> consumer;
            boost::shared_ptr<Async::ObjectReader<Dml::Message>> reader;
            Dml::CreateFilteringQueue(pattern, consumer, reader);

            // A deque keeps references to its elements valid when it grows at the end, and earlier
            // reads were given such references.
            std::deque<TestSupport::MessageCollector> collectors;
            std::deque<TestSupport::RecordingHandler> handlers;
            std::atomic<bool> pushed(false);
            std::thread pusher([&] {
                for (std::uint32_t id = 1; id <= kMessages; ++id)
                {
                    consumer->Consume(Appeared(id));
                    if (id % 7 == 0)
                        std::this_thread::yield();
                }
                pushed = true;
            });
            int round = 0;
            while (!pushed.load())
            {
                collectors.emplace_back();
                handlers.emplace_back();
                boost::shared_ptr<Async::Job> job = reader->Read(collectors.back(), handlers.back());
                // Yielding on even rounds only varies how long a read waits before its job is
                // released.
                if (++round % 2 == 0)
                    std::this_thread::yield();
                job.reset();
            }
            pusher.join();
            collectors.emplace_back();
            handlers.emplace_back();
            const boost::shared_ptr<Async::Job> last = reader->Read(collectors.back(), handlers.back());

            std::vector<std::uint32_t> ids;
            for (const TestSupport::MessageCollector& collector : collectors)
            {
                for (const Dml::Message& message : collector.messages)
                    ids.push_back(IdOf(*message.after));
            }
            // Sorting exposes duplicates as well as losses: if 5 arrived twice and 6 never, the
            // size would still be 3000, but ids[5] would be 5 instead of 6.
            std::sort(ids.begin(), ids.end());
            ASSERT_EQ(ids.size(), kMessages);
            for (std::uint32_t i = 0; i < kMessages; ++i)
                ASSERT_EQ(ids[i], i + 1);
            // Zero is allowed, since a read can be dropped before a message reaches it.
            for (const TestSupport::RecordingHandler& handler : handlers)
                EXPECT_LE(handler.GetCount(), 1);
        });
    }
}
