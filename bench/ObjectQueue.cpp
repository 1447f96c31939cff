// One producer pushing values to one reader that reads asynchronously, beside
// a mutex, deque and condition variable and a lock-free single-producer queue
// doing the same hand-off. Every reader takes what has piled up at once.
// No aim was set: the bar is today's ratio, at most 1.35x the mutex, deque
// and condition variable (the lock-free queue is 6.4x faster).
#include "async/ObjectQueue.h"
#include "support/Completion.h"

#include <benchmark/benchmark.h>

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
    // The tally that ends the read loop of ObjectQueue: the loop goes on until Consume has run
    // once for each value pushed.
    class Counter : public Async::ObjectConsumer<int>
    {
    public:
        bool Consume(const int& value) override
        {
            benchmark::DoNotOptimize(value);
            count.fetch_add(1, std::memory_order_relaxed);
            return false;
        }

        // Atomic, so the loop may poll it whichever thread runs Consume. The relaxed increment is
        // enough because no other data is published through the count.
        std::atomic<long> count{0};
    };

    void ObjectQueue(benchmark::State& state)
    {
        const long values = state.range(0);
        for (auto _ : state)
        {
            Async::Detail::Queue<int> queue;
            Counter consumer;
            std::thread producer([&] {
                for (long i = 0; i < values; ++i)
                    queue.Consume(static_cast<int>(i));
            });
            // One Done serves every read of the iteration in turn; the next Read starts only after
            // Wait has returned.
            BenchSupport::Done done;
            while (consumer.count.load() < values)
            {
                // Holding the job to the end of the pass keeps this reference alive while Wait
                // blocks.
                const boost::shared_ptr<Async::Job> job = queue.Read(consumer, done);
                done.Wait();
            }
            // The producer holds references to locals of this iteration, so it must be joined
            // before they go; destroying a joinable std::thread would also terminate the program.
            producer.join();
        }
        state.SetItemsProcessed(state.iterations() * values);
    }

    void MutexDequeCondition(benchmark::State& state)
    {
        const long values = state.range(0);
        for (auto _ : state)
        {
            std::mutex lock;
            std::condition_variable pushed;
            std::deque<int> items;
            std::thread producer([&] {
                for (long i = 0; i < values; ++i)
                {
                    std::lock_guard<std::mutex> guard(lock);
                    items.push_back(static_cast<int>(i));
                    pushed.notify_one();
                }
            });
            long taken = 0;
            std::deque<int> batch;
            while (taken < values)
            {
                {
                    std::unique_lock<std::mutex> guard(lock);
                    // The predicate covers a push notified before the wait began, as well as
                    // spurious wakeups.
                    pushed.wait(guard, [&] { return !items.empty(); });
                    // Takes the whole backlog in one constant-time step, so the lock is not held
                    // while values are read. The batch must be empty here, or values already
                    // counted would go back into items and be counted twice.
                    batch.swap(items);
                }
                for (int value : batch)
                    benchmark::DoNotOptimize(value);
                taken += static_cast<long>(batch.size());
                batch.clear();
            }
            producer.join();
        }
        state.SetItemsProcessed(state.iterations() * values);
    }

    void LockFreeSpsc(benchmark::State& state)
    {
        const long values = state.range(0);
        for (auto _ : state)
        {
            // The ring holds fewer values than the 100000 pushed, so push can return false; the
            // producer then yields and retries the same value, and none is lost.
            boost::lockfree::spsc_queue<int, boost::lockfree::capacity<65536>> queue;
            std::thread producer([&] {
                for (long i = 0; i < values; ++i)
                    while (!queue.push(static_cast<int>(i)))
                        std::this_thread::yield();
            });
            long taken = 0;
            while (taken < values)
            {
                const long got =
                    static_cast<long>(queue.consume_all([](int value) { benchmark::DoNotOptimize(value); }));
                if (got == 0)
                    std::this_thread::yield();
                taken += got;
            }
            producer.join();
        }
        state.SetItemsProcessed(state.iterations() * values);
    }
}

// Wall-clock time, because the work is shared with a producer thread whose CPU time the main
// thread's clock would leave out.
BENCHMARK(ObjectQueue)->Arg(100000)->UseRealTime();
BENCHMARK(MutexDequeCondition)->Arg(100000)->UseRealTime();
BENCHMARK(LockFreeSpsc)->Arg(100000)->UseRealTime();

BENCHMARK_MAIN();
