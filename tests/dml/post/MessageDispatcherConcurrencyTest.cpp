/*
 * Tests Dml::MessageDispatcher while several threads hand in messages and drive it. Consume queues
 * a message and Drive delivers what is queued, so the tests check that a second driver leaves the
 * work to the first, that a message handed in during a delivery still arrives, and that two
 * consumers see one common order. GatedConsumer records ids under its own lock and can hold a
 * delivery open, which lets a test act while another thread is known to be inside Drive.
 */
#include "dml/post/DispatchSamples.h"

#include "dml/post/ContentReader.h"
#include "dml/post/MessageDispatcher.h"
#include "support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace DispatchSamples;

namespace
{
    using std::chrono::milliseconds;

    // Keeps the ids it is given; may hold the first delivery until released.
    class GatedConsumer : public Async::ObjectConsumer<Dml::Message>
    {
    public:
        explicit GatedConsumer(bool gated = false) : m_gated(gated) {}

        bool Consume(const Dml::Message& message) override
        {
            {
                // The lock covers the append alone and is released before the wait below, so a
                // test can call Ids() while this delivery is held.
                std::lock_guard<std::mutex> lock(m_lock);
                m_ids.push_back(IdOf(*message.after));
            }
            if (m_gated)
            {
                // Cleared before the wait, so the gate holds one delivery and message 2 later
                // passes straight through. The flag is a plain bool and relies on deliveries to a
                // gated consumer not overlapping.
                m_gated = false;
                // Set after the id is recorded, so a test that sees entered also finds the id in
                // Ids().
                entered.store(true);
                EXPECT_TRUE(TestSupport::WaitUntil(milliseconds(5000), [this] { return released.load(); }));
            }
            return false;
        }

        std::vector<std::uint32_t> Ids()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_ids;
        }

        std::atomic<bool> entered{false};
        std::atomic<bool> released{false};

    private:
        bool m_gated;
        std::mutex m_lock;
        std::vector<std::uint32_t> m_ids;
    };

    TEST(MessageDispatcherConcurrency, ASecondDriverReturnsAtOnceAndTheFirstDeliversItsMessages)
    {
        TestSupport::FinishWithin(milliseconds(10000), [] {
            Dml::MessageDispatcher dispatcher;
            const boost::shared_ptr<GatedConsumer> consumer(new GatedConsumer(true));
            dispatcher.Register(consumer);
            dispatcher.Consume(Appeared(1));
            bool firstDelivered = false;
            std::thread first([&] { firstDelivered = dispatcher.Drive(); });
            ASSERT_TRUE(TestSupport::WaitUntil(milliseconds(5000), [&] { return consumer->entered.load(); }));
            dispatcher.Consume(Appeared(2));
            // The first thread is still held inside its delivery, so this call returns false and
            // leaves message 2 queued; the list read next holds 1 alone.
            EXPECT_FALSE(dispatcher.Drive());
            EXPECT_EQ(consumer->Ids(), std::vector<std::uint32_t>{1});
            consumer->released.store(true);
            // firstDelivered is a plain bool written by the thread, so it is read after the join.
            // Message 2 arrives through that first Drive call, since nothing drives again here.
            first.join();
            EXPECT_TRUE(firstDelivered);
            EXPECT_EQ(consumer->Ids(), (std::vector<std::uint32_t>{1, 2}));
        });
    }

    TEST(MessageDispatcherConcurrency, ManyDriversDeliverEveryMessageOnceInOneOrder)
    {
        const std::uint32_t kThreads = 4;
        const std::uint32_t kMessages = 300;
        TestSupport::FinishWithin(milliseconds(30000), [&] {
            Dml::MessageDispatcher dispatcher;
            const boost::shared_ptr<GatedConsumer> left(new GatedConsumer);
            const boost::shared_ptr<GatedConsumer> right(new GatedConsumer);
            dispatcher.Register(left);
            dispatcher.Register(right);
            // Views come and go meanwhile; each unregistration drives too. A
            // driver drains until nothing is queued, so the churn is bounded.
            std::thread views([&] {
                for (int i = 0; i < 200; ++i)
                {
                    std::auto_ptr<Dml::ObjectPattern> pattern = GroupPattern(1);
                    std::auto_ptr<Dml::ContentReader> reader = Dml::CreateDynamicContentReader(dispatcher, pattern);
                    reader->Open();
                    dispatcher.Drive();
                }
            });
            std::vector<std::thread> writers;
            for (std::uint32_t t = 0; t < kThreads; ++t)
                writers.emplace_back([&, t] {
                    for (std::uint32_t i = 0; i < kMessages; ++i)
                    {
                        // The id carries its writer: thread 2 sends its message 5 as 2005. With
                        // 300 messages per thread the ranges cannot overlap, so the checks below
                        // can split the id again.
                        dispatcher.Consume(Appeared(t * 1000 + i));
                        dispatcher.Drive();
                    }
                });
            for (std::thread& writer : writers)
                writer.join();
            views.join();
            // Whoever drove last may still have been delivering.
            ASSERT_TRUE(TestSupport::WaitUntil(milliseconds(5000), [&] { return dispatcher.Drive(); }));

            const std::vector<std::uint32_t> ids = left->Ids();
            EXPECT_EQ(ids, right->Ids());
            ASSERT_EQ(ids.size(), kThreads * kMessages);
            std::vector<std::uint32_t> next(kThreads, 0);
            for (std::uint32_t id : ids)
            {
                const std::uint32_t t = id / 1000;
                ASSERT_LT(t, kThreads);
                // Ids of one writer must come as 0, 1, 2 and so on, though writers may interleave.
                // Together with the total of 1200 this rules out lost, repeated and reordered
                // messages.
                EXPECT_EQ(id % 1000, next[t]++);
            }
        });
    }
}
