// Uncontended lock and unlock of the module's mutexes against the standard
// library's, and the lightweight mutex handing off between threads.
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
