#include "async/ActionHive.h"
#include "async/ObjectQueue.h"

#include "async/DelegatingActionHandler.h"
#include "async/Errors.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using TestSupport::RecordingHandler;

    // Keeps what it is given; answers true for the value `stopAt`.
    class Collector : public Async::ObjectConsumer<int>
    {
    public:
        explicit Collector(int stopAt = -1, const std::function<void()>& onValue = nullptr)
            : m_stopAt(stopAt), m_onValue(onValue)
        {
        }

        bool Consume(const int& value) override
        {
            values.push_back(value);
            if (m_onValue)
                m_onValue();
            return value == m_stopAt;
        }

        std::vector<int> values;

    private:
        int m_stopAt;
        std::function<void()> m_onValue;
    };

    typedef Async::Detail::Queue<int> IntQueue;

    TEST(ObjectQueue, StoredValuesGoToTheNextReaderInOrderAtOnce)
    {
        IntQueue queue;
        for (int value : {1, 2, 3})
            EXPECT_FALSE(queue.Consume(value));
        Collector collector;
        RecordingHandler handler;
        EXPECT_FALSE(queue.Read(collector, handler));
        EXPECT_EQ(collector.values, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(handler.GetCount(), 1);
        EXPECT_TRUE(handler.GetResult().IsEmpty());
    }

    TEST(ObjectQueue, AWaitingReaderGetsThePushedValueAndAnswersTheProducer)
    {
        for (bool readerStops : {false, true})
        {
            IntQueue queue;
            RecordingHandler handler;
            bool completedBeforeValue = false;
            Collector collector(readerStops ? 7 : -1, [&] { completedBeforeValue = handler.IsCompleted(); });
            const boost::shared_ptr<Async::Job> job = queue.Read(collector, handler);
            ASSERT_TRUE(job);
            EXPECT_FALSE(handler.IsCompleted());
            EXPECT_EQ(queue.Consume(7), readerStops);
            EXPECT_EQ(collector.values, std::vector<int>{7});
            EXPECT_FALSE(completedBeforeValue);
            EXPECT_EQ(handler.GetCount(), 1);
            EXPECT_TRUE(handler.GetResult().IsEmpty());
            // A reader's stop does not stop the queue.
            EXPECT_FALSE(queue.Consume(8));
        }
    }

    TEST(ObjectQueue, AConsumerThatStopsStopsTheQueue)
    {
        IntQueue queue;
        for (int value : {1, 2, 3})
            queue.Consume(value);
        Collector collector(2);
        RecordingHandler handler;
        queue.Read(collector, handler);
        EXPECT_EQ(collector.values, (std::vector<int>{1, 2}));
        EXPECT_TRUE(handler.GetResult().IsEmpty());
        EXPECT_TRUE(queue.Consume(4));

        Collector next;
        RecordingHandler nextHandler;
        const boost::shared_ptr<Async::Job> job = queue.Read(next, nextHandler);
        EXPECT_TRUE(queue.Consume(5));
        EXPECT_TRUE(next.values.empty());
        job->Cancel();
        EXPECT_THAT(nextHandler.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
    }

    TEST(ObjectQueue, ASecondReaderIsRefusedOutsideTheQueueLock)
    {
        IntQueue queue;
        Collector first, second;
        RecordingHandler firstHandler;
        const boost::shared_ptr<Async::Job> waiting = queue.Read(first, firstHandler);

        // The refused reader pushes from another thread; that push must not
        // wait for a lock this thread holds.
        std::atomic<bool> pushed(false);
        std::thread pusher;
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> refused(
            [&](const Common::Error& result) {
                EXPECT_THAT(result, TestSupport::ChainIs(Async::kLogicErrorCode));
                pusher = std::thread([&] {
                    queue.Consume(9);
                    pushed = true;
                });
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!pushed && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                EXPECT_TRUE(pushed) << "the push waited for the refusal to return";
            });
        EXPECT_FALSE(queue.Read(second, refused));
        pusher.join();
        EXPECT_EQ(first.values, std::vector<int>{9});
        EXPECT_EQ(firstHandler.GetCount(), 1);
        EXPECT_TRUE(second.values.empty());
    }

    TEST(ObjectQueue, CancelledAndOrphanedReadersGetTheCancellation)
    {
        std::unique_ptr<IntQueue> queue(new IntQueue);
        Collector collector;
        RecordingHandler cancelled;
        boost::shared_ptr<Async::Job> job = queue->Read(collector, cancelled);
        job->Cancel();
        job->Cancel();
        EXPECT_EQ(cancelled.GetCount(), 1);
        EXPECT_THAT(cancelled.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
        // The cancelled reader is gone: the value waits for the next one.
        EXPECT_FALSE(queue->Consume(1));
        EXPECT_TRUE(collector.values.empty());

        RecordingHandler drained;
        queue->Read(collector, drained);
        EXPECT_EQ(collector.values, std::vector<int>{1});

        RecordingHandler orphaned;
        job = queue->Read(collector, orphaned);
        queue.reset();
        EXPECT_EQ(orphaned.GetCount(), 1);
        EXPECT_THAT(orphaned.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
        // A completed read outlives its queue; cancelling it touches nothing.
        job->Cancel();
        EXPECT_EQ(orphaned.GetCount(), 1);
    }

    TEST(ObjectQueue, ACancelDuringTheHandOverKeepsTheValueDelivered)
    {
        IntQueue queue;
        boost::shared_ptr<Async::Job> job;
        Collector collector(-1, [&] { job->Cancel(); });
        RecordingHandler handler;
        job = queue.Read(collector, handler);
        queue.Consume(5);
        EXPECT_EQ(collector.values, std::vector<int>{5});
        EXPECT_EQ(handler.GetCount(), 1);
        EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
        // Cancelling the completed read again changes nothing.
        job->Cancel();
        EXPECT_EQ(handler.GetCount(), 1);

        Collector next;
        RecordingHandler nextHandler;
        queue.Consume(6);
        queue.Read(next, nextHandler);
        EXPECT_EQ(next.values, std::vector<int>{6}) << "the value handed to the cancelled reader came back";
    }

    TEST(ObjectQueue, DescribesHiveReadsByTheirOwnText)
    {
        const std::auto_ptr<Async::ObjectQueue<Common::Error>> queue = Async::ActionHive::CreateCompletionQueue();
        class Ignore : public Async::ObjectConsumer<Common::Error>
        {
            bool Consume(const Common::Error&) override { return false; }
        } ignore;
        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = queue->Read(ignore, handler);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->Describe().GetLineTag(), 0x2BC1C30E498FF651ULL);
        EXPECT_THAT(Async::CreateDescriptionError(job->Describe()),
            TestSupport::CatalogueMessageIs(u"ASYNC: Action hive events reading job."));
        job->Cancel();
    }

    // Keeps every error it is given.
    class ErrorCollector : public Async::ObjectConsumer<Common::Error>
    {
    public:
        bool Consume(const Common::Error& value) override
        {
            codes.push_back(value.GetCode());
            return false;
        }
        std::vector<std::uint32_t> codes;
    };

    TEST(CompletionQueue, KeepsOneValueWithTheFirstFailureSinceTheLastRead)
    {
        const Common::Error f1(1, 0x7001, "first"), f2(2, 0x7002, "second");
        Common::Error wrappedCancel(3, 0x7003, "wrapped");
        wrappedCancel.SetSubError(Async::CancelledError());
        struct Case
        {
            const char* name;
            std::vector<Common::Error> pushed;
            std::uint32_t expected;
        };
        const std::vector<Case> table = {
            {"success, failures and a cancel", {Common::Error(), f1, f2, Async::CancelledError()}, 0x7001},
            {"a cancellation alone is success", {Async::CancelledError()}, 0},
            {"a cancellation deep in a chain is success", {wrappedCancel}, 0},
            {"a failure after successes", {Common::Error(), Common::Error(), f2}, 0x7002},
        };
        for (const Case& c : table)
        {
            SCOPED_TRACE(c.name);
            const std::auto_ptr<Async::ObjectQueue<Common::Error>> queue = Async::ActionHive::CreateCompletionQueue();
            for (const Common::Error& value : c.pushed)
                queue->Consume(value);
            ErrorCollector collector;
            RecordingHandler handler;
            queue->Read(collector, handler);
            EXPECT_EQ(collector.codes, std::vector<std::uint32_t>{c.expected});
        }
    }

    // The queue keeps a few nodes for its next values: whatever a read took
    // goes back whole, also when a consumer throws, and the values keep
    // their order however many come.
    TEST(ObjectQueue, ValuesKeepTheirOrderAcrossReadsAndAThrowingConsumer)
    {
        IntQueue queue;
        for (int value : {1, 2, 3})
            queue.Consume(value);
        Collector throwing(-1, [] { throw std::runtime_error("reader"); });
        RecordingHandler thrown;
        EXPECT_THROW(queue.Read(throwing, thrown), std::runtime_error);
        EXPECT_EQ(throwing.values, std::vector<int>{1});
        EXPECT_FALSE(thrown.IsCompleted());

        int next = 0;
        for (int round = 0; round < 4; ++round)
        {
            SCOPED_TRACE(round);
            std::vector<int> pushed;
            for (int n = 0; n < 5 + 10 * round; ++n)
            {
                pushed.push_back(++next);
                EXPECT_FALSE(queue.Consume(next));
            }
            Collector collector;
            RecordingHandler handler;
            EXPECT_FALSE(queue.Read(collector, handler));
            EXPECT_EQ(collector.values, pushed);
            EXPECT_EQ(handler.GetCount(), 1);
        }
    }

    // A consumer that runs out of memory has lost its value, whether it was
    // handed over to a waiting read or taken from the stored ones: that read
    // and every later one fail for want of memory, and later values are
    // refused.
    TEST(ObjectQueue, AConsumerOutOfMemoryFailsTheQueue)
    {
        for (const bool waiting : {true, false})
        {
            SCOPED_TRACE(waiting ? "a waiting read" : "stored values");
            IntQueue queue;
            if (!waiting)
            {
                for (int value : {1, 2, 3})
                    queue.Consume(value);
            }
            Collector throwing(-1, [] { throw std::bad_alloc(); });
            RecordingHandler failed;
            boost::shared_ptr<Async::Job> job;
            EXPECT_NO_THROW(job = queue.Read(throwing, failed));
            if (waiting)
            {
                EXPECT_FALSE(failed.IsCompleted());
                EXPECT_TRUE(queue.Consume(1));
            }
            EXPECT_EQ(throwing.values, std::vector<int>{1});
            EXPECT_EQ(failed.GetCount(), 1);
            EXPECT_THAT(failed.GetResult(), TestSupport::ChainIs(0xFFF2U));

            EXPECT_TRUE(queue.Consume(4));
            Collector later;
            RecordingHandler next;
            queue.Read(later, next);
            EXPECT_EQ(next.GetCount(), 1);
            EXPECT_THAT(next.GetResult(), TestSupport::ChainIs(0xFFF2U));
            EXPECT_TRUE(later.values.empty());
        }
    }

    TEST(EnvironmentPreservingQueue, AReadOverInsideTheCallHandsOutNoJob)
    {
        IntQueue inner;
        Async::EnvironmentPreservingQueue<int> queue(inner);
        queue.Consume(1);
        Collector collector;
        RecordingHandler handler;
        EXPECT_EQ(queue.Read(collector, handler).use_count(), 0);
        EXPECT_EQ(collector.values, std::vector<int>{1});
        EXPECT_EQ(handler.GetCount(), 1);

        RecordingHandler waiting;
        boost::shared_ptr<Async::Job> job = queue.Read(collector, waiting);
        ASSERT_TRUE(job);
        // Let go while waiting: the read is cancelled, and the value stays
        // for the next read.
        job.reset();
        EXPECT_THAT(waiting.GetResult(), TestSupport::ChainIs(TestSupport::ErrorIs(Async::kCancelledCode)));
        EXPECT_FALSE(queue.Consume(2));
        EXPECT_EQ(waiting.GetCount(), 1);
        RecordingHandler next;
        EXPECT_FALSE(queue.Read(collector, next));
        EXPECT_EQ(collector.values, (std::vector<int>{1, 2}));
        EXPECT_EQ(next.GetCount(), 1);
    }

    TEST(EnvironmentPreservingQueue, CompletesTheReaderInItsOwnEnvironment)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Inline);
        IntQueue inner;
        Async::EnvironmentPreservingQueue<int> queue(inner);
        const std::uint32_t readerEnvironment = Host::ExecutionService::GetCurrentEnvironmentId();
        Collector collector;
        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = queue.Read(collector, handler);
        std::uint32_t pusherEnvironment = 0;
        std::thread pusher([&] {
            pusherEnvironment = Host::ExecutionService::GetCurrentEnvironmentId();
            EXPECT_FALSE(queue.Consume(3));
        });
        pusher.join();
        EXPECT_EQ(collector.values, std::vector<int>{3});
        ASSERT_EQ(handler.GetCount(), 1);
        EXPECT_EQ(handler.GetEnvironmentId(), readerEnvironment);
        EXPECT_NE(pusherEnvironment, readerEnvironment);
    }
}
