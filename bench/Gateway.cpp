// Exclusive and shared gateway captures from 1, 4 and 8 contending pool
// threads, beside std::shared_mutex taken as often by as many threads of the
// same pool, each side's shares handed to the pool and awaited alike. No aim
// was set: the bar is today's ratio (GatewayCaptures over PooledSharedMutex,
// two runs on a loaded machine), at most 15x with one thread; exclusive at
// most 16x with 4 and 22x with 8 threads, shared at most 65x and 14x.
// Serialised access without blocking: 1, 4 and 8 chains of exclusive
// captures, each granted on the thread that releases the one before, beside
// the same chains serialised through a boost::asio strand. No aim was set:
// the bar is today's ratio, at most 3.9x, 7.7x and 9.4x.
#include "async/ExecuteWork.h"
#include "async/Gateway.h"

#include "standins/ExecutionService.h"
#include "support/Completion.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace
{
    const int kCapturesPerThread = 1000;

    // Counts down the captures of one iteration.
    class Latch
    {
    public:
        void Reset(int count) { m_left.store(count); }
        void CountDown()
        {
            if (m_left.fetch_sub(1) == 1)
                m_signal.Notify();
        }
        void Wait() { m_signal.Wait(); }

    private:
        std::atomic<int> m_left{0};
        BenchSupport::Signal m_signal;
    };

    // One capture: the granted code touches the shared value and releases.
    struct Capture : Async::ActionHandler
    {
        void Complete(const Common::Error&) override
        {
            benchmark::DoNotOptimize(value->fetch_add(1, std::memory_order_relaxed));
            flag.reset();
            latch->CountDown();
        }

        std::auto_ptr<Async::Gateway::Flag> flag;
        boost::shared_ptr<Async::Job> job;
        std::atomic<long>* value = nullptr;
        Latch* latch = nullptr;
    };

    // A pool thread's share: its captures, issued one after another without
    // waiting for the grants.
    struct Share
    {
        Async::Gateway* gateway;
        bool shared;
        Capture* captures;

        Common::Error operator()() const
        {
            for (int i = 0; i < kCapturesPerThread; ++i)
            {
                Capture& capture = captures[i];
                capture.job =
                    shared ? gateway->CaptureShared(capture.flag, capture) : gateway->Capture(capture.flag, capture);
            }
            return Common::Error();
        }
    };

    struct Ignore : Async::ActionHandler
    {
        void Complete(const Common::Error&) override {}
    };

    void GatewayCaptures(benchmark::State& state)
    {
        const int threads = static_cast<int>(state.range(0));
        const bool shared = state.range(1) != 0;
        Host::ExecutionService service(Host::ExecutionService::Mode::ThreadPool, static_cast<unsigned>(threads));
        Async::Gateway gateway("bench");
        std::atomic<long> value{0};
        Latch latch;
        std::vector<Capture> captures(static_cast<std::size_t>(threads * kCapturesPerThread));
        for (Capture& capture : captures)
        {
            capture.value = &value;
            capture.latch = &latch;
        }
        Ignore ignore;
        std::vector<boost::shared_ptr<Async::Job>> works(static_cast<std::size_t>(threads));
        for (auto _ : state)
        {
            latch.Reset(threads * kCapturesPerThread);
            for (int t = 0; t < threads; ++t)
            {
                std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<Share>(
                    Share{&gateway, shared, &captures[static_cast<std::size_t>(t * kCapturesPerThread)]}));
                works[static_cast<std::size_t>(t)] = Async::ExecuteWork(service, work, ignore);
            }
            latch.Wait();
            service.WaitIdle();
            for (Capture& capture : captures)
                capture.job.reset();
        }
        state.SetItemsProcessed(state.iterations() * threads * kCapturesPerThread);
    }
    BENCHMARK(GatewayCaptures)->ArgNames({"threads", "shared"})->ArgsProduct({{1, 4, 8}, {0, 1}})->UseRealTime();

    // A pool thread's share of lock-protected touches of the shared value.
    struct LockShare
    {
        std::shared_mutex* mutex;
        bool shared;
        std::atomic<long>* value;
        Latch* latch;

        Common::Error operator()() const
        {
            for (int i = 0; i < kCapturesPerThread; ++i)
            {
                if (shared)
                {
                    std::shared_lock<std::shared_mutex> lock(*mutex);
                    benchmark::DoNotOptimize(value->fetch_add(1, std::memory_order_relaxed));
                }
                else
                {
                    std::unique_lock<std::shared_mutex> lock(*mutex);
                    benchmark::DoNotOptimize(value->fetch_add(1, std::memory_order_relaxed));
                }
                latch->CountDown();
            }
            return Common::Error();
        }
    };

    void PooledSharedMutex(benchmark::State& state)
    {
        const int threads = static_cast<int>(state.range(0));
        const bool shared = state.range(1) != 0;
        Host::ExecutionService service(Host::ExecutionService::Mode::ThreadPool, static_cast<unsigned>(threads));
        std::shared_mutex mutex;
        std::atomic<long> value{0};
        Latch latch;
        Ignore ignore;
        std::vector<boost::shared_ptr<Async::Job>> works(static_cast<std::size_t>(threads));
        for (auto _ : state)
        {
            latch.Reset(threads * kCapturesPerThread);
            for (int t = 0; t < threads; ++t)
            {
                std::auto_ptr<Async::Work> work(
                    new Async::WorkAdaptor<LockShare>(LockShare{&mutex, shared, &value, &latch}));
                works[static_cast<std::size_t>(t)] = Async::ExecuteWork(service, work, ignore);
            }
            latch.Wait();
            service.WaitIdle();
        }
        state.SetItemsProcessed(state.iterations() * threads * kCapturesPerThread);
    }
    BENCHMARK(PooledSharedMutex)->ArgNames({"threads", "shared"})->ArgsProduct({{1, 4, 8}, {0, 1}})->UseRealTime();

    const int kStepsPerChain = 1000;

    // A chain of exclusive captures: each grant touches the value, asks for
    // the next capture while still holding the gate, and releases, which
    // grants the head of the queue on this thread.
    class CaptureChain : public Async::ActionHandler
    {
    public:
        void Start(Async::Gateway& gateway, std::atomic<long>& value, int steps)
        {
            m_gateway = &gateway;
            m_value = &value;
            m_left = steps;
            m_job = m_gateway->Capture(m_flag, *this);
        }

        void Complete(const Common::Error&) override
        {
            benchmark::DoNotOptimize(m_value->fetch_add(1, std::memory_order_relaxed));
            std::auto_ptr<Async::Gateway::Flag> held(m_flag);
            if (--m_left > 0)
                m_job = m_gateway->Capture(m_flag, *this);
            held.reset();
        }

        int GetLeft() const { return m_left; }

    private:
        Async::Gateway* m_gateway = nullptr;
        std::atomic<long>* m_value = nullptr;
        int m_left = 0;
        std::auto_ptr<Async::Gateway::Flag> m_flag;
        boost::shared_ptr<Async::Job> m_job;
    };

    void GatewayChains(benchmark::State& state)
    {
        const int chains = static_cast<int>(state.range(0));
        std::vector<CaptureChain> captures(static_cast<std::size_t>(chains));
        std::atomic<long> value{0};
        for (auto _ : state)
        {
            // Every chain queues behind the holder, so that the grants go
            // round the chains in turn.
            std::auto_ptr<Async::Gateway::Flag> holder;
            Async::Gateway gateway(holder, "bench");
            for (CaptureChain& chain : captures)
                chain.Start(gateway, value, kStepsPerChain);
            holder.reset();
            for (const CaptureChain& chain : captures)
                if (chain.GetLeft() != 0)
                    state.SkipWithError("a chain did not finish on the releasing thread");
        }
        state.SetItemsProcessed(state.iterations() * chains * kStepsPerChain);
    }
    BENCHMARK(GatewayChains)->ArgName("chains")->Arg(1)->Arg(4)->Arg(8);

    // The same chains as handlers posted to one strand of an io_context run
    // by the benchmark thread.
    class StrandChain
    {
    public:
        template <class Strand>
        void Start(Strand& strand, std::atomic<long>& value, int steps)
        {
            m_value = &value;
            m_left = steps;
            boost::asio::post(strand, [this, &strand] { Step(strand); });
        }

    private:
        template <class Strand>
        void Step(Strand& strand)
        {
            benchmark::DoNotOptimize(m_value->fetch_add(1, std::memory_order_relaxed));
            if (--m_left > 0)
                boost::asio::post(strand, [this, &strand] { Step(strand); });
        }

        std::atomic<long>* m_value = nullptr;
        int m_left = 0;
    };

    void AsioStrandChains(benchmark::State& state)
    {
        const int chains = static_cast<int>(state.range(0));
        std::vector<StrandChain> steps(static_cast<std::size_t>(chains));
        std::atomic<long> value{0};
        boost::asio::io_context context;
        auto strand = boost::asio::make_strand(context);
        for (auto _ : state)
        {
            for (StrandChain& chain : steps)
                chain.Start(strand, value, kStepsPerChain);
            context.run();
            context.restart();
        }
        state.SetItemsProcessed(state.iterations() * chains * kStepsPerChain);
    }
    BENCHMARK(AsioStrandChains)->ArgName("chains")->Arg(1)->Arg(4)->Arg(8);
}

BENCHMARK_MAIN();
