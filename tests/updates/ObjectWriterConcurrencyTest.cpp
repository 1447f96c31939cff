/*
 * Checks that destroying an ObjectWriter waits for the writes it has started, and that writes
 * issued from several threads at once all reach the registry. The registry is put on hold, so a
 * write stays open until CompleteHeld is called, and a separate thread makes those calls while the
 * test thread is inside the writer's destructor. The registry is declared before the writer and so
 * outlives it.
 */
#include "updates/ObjectWriter.h"

#include "common/Trace.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitFactory.h"

#include "support/BoundedWait.h"
#include "support/RecordingObjectRegistry.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using Qarn::Pvk::ObjectWriter;
    using TestSupport::RecordingObjectRegistry;

    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    UnitPtr Number(std::uint32_t value) { return Factory().CreateValue(value); }

    TEST(ObjectWriterConcurrency, DestructionReturnsOnlyAfterAnotherThreadCompletesTheHeldWrites)
    {
        RecordingObjectRegistry registry;
        std::auto_ptr<ObjectWriter> writer(new ObjectWriter(registry, Factory()));
        // Held before the first write, so that both writes are still open when the destructor
        // starts.
        registry.Hold();
        writer->Register(*Number(1));
        writer->Update(*Number(2), *Number(3));
        ASSERT_EQ(registry.HeldCount(), 2U);

        // Counted before each completion: the destructor may return only
        // once the second has been started.
        std::atomic<int> released(0);
        std::thread completer([&] {
            for (int i = 0; i < 2; ++i)
            {
                // The pause gives the destructor time to begin its wait; one that did not wait
                // would return with the count at 0 or 1.
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                released.fetch_add(1);
                EXPECT_TRUE(registry.CompleteHeld());
            }
        });
        TestSupport::FinishWithin(std::chrono::seconds(10), [&] { writer.reset(); });
        // Read before the join: afterwards the count would be 2 whatever the destructor had done.
        EXPECT_EQ(released.load(), 2);
        completer.join();
        EXPECT_EQ(registry.HeldCount(), 0U);
    }

    TEST(ObjectWriterConcurrency, WritesFromSeveralThreadsAllLandAndDrain)
    {
        TestSupport::TraceLevelScope level(Common::kTraceDebug);
        TestSupport::TraceCapture traces(true);
        RecordingObjectRegistry registry;
        std::auto_ptr<ObjectWriter> writer(new ObjectWriter(registry, Factory()));
        registry.Hold();
        const int kThreads = 4;
        const int kWrites = 25;
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
        {
            // The thread number is captured by value because the loop goes on changing it. Thread
            // 3 writes 75 to 99, so no two of the 100 writes share a number.
            writers.emplace_back([&, t] {
                for (int i = 0; i < kWrites; ++i)
                    writer->Unregister(*Number(static_cast<std::uint32_t>(t * kWrites + i)));
            });
        }
        // Completed while the writes are still arriving, and then the rest.
        std::thread completer([&] {
            int completed = 0;
            // A false result means that nothing is held at the moment, so only real completions
            // count towards the 100.
            while (completed < kThreads * kWrites)
            {
                if (registry.CompleteHeld())
                    ++completed;
                else
                    std::this_thread::yield();
            }
        });
        // The writing threads use the writer and must end before it is reset. The completer is
        // joined only after the reset, since the destructor waits for the writes it completes.
        for (std::thread& thread : writers)
            thread.join();
        TestSupport::FinishWithin(std::chrono::seconds(20), [&] { writer.reset(); });
        completer.join();
        EXPECT_EQ(registry.Calls().size(), static_cast<std::size_t>(kThreads * kWrites));
        EXPECT_TRUE(traces.Take().empty());
    }
}
