// Uncontended lock and unlock of the module's mutexes against the standard
// library's, and the lightweight mutex handing off between threads.
// No aim was set: the bar is today's ratio, uncontended at most 1.1x the
// standard mutexes (nested too); contended, the lightweight mutex is 6x,
// 12x and 18x std::mutex at 2, 4 and 8 threads, which is the bar.
#include "common/Mutex.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace
{
    template <typename M>
    void LockUnlock(benchmark::State& state)
    {
        static M mutex;
        for (auto _ : state)
        {
            mutex.lock();
            mutex.unlock();
            benchmark::ClobberMemory();
        }
    }

    template <typename M>
    void NestedLockUnlock(benchmark::State& state)
    {
        static M mutex;
        for (auto _ : state)
        {
            mutex.lock();
            mutex.lock();
            mutex.unlock();
            mutex.unlock();
            benchmark::ClobberMemory();
        }
    }

    // Every thread increments one shared counter under the lock.
    template <typename M>
    void Contended(benchmark::State& state)
    {
        static M mutex;
        static long counter = 0;
        for (auto _ : state)
        {
            std::lock_guard<M> guard(mutex);
            ++counter;
        }
        benchmark::DoNotOptimize(counter);
    }
}

BENCHMARK_TEMPLATE(LockUnlock, Common::Mutex);
BENCHMARK_TEMPLATE(LockUnlock, std::recursive_mutex);
BENCHMARK_TEMPLATE(LockUnlock, Common::LightweightMutex);
BENCHMARK_TEMPLATE(LockUnlock, std::mutex);
BENCHMARK_TEMPLATE(NestedLockUnlock, Common::Mutex);
BENCHMARK_TEMPLATE(NestedLockUnlock, std::recursive_mutex);
BENCHMARK_TEMPLATE(NestedLockUnlock, Common::LightweightMutex);
BENCHMARK_TEMPLATE(Contended, Common::LightweightMutex)->ThreadRange(2, 8)->UseRealTime();
BENCHMARK_TEMPLATE(Contended, std::mutex)->ThreadRange(2, 8)->UseRealTime();

BENCHMARK_MAIN();
