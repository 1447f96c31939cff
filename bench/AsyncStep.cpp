// One step of a step composition, synchronous and handed to the host's
// thread pool. The pair is the synchronous step beside StepFloor, the
// operations the job framework requires of every step done alone. Aim: the
// synchronous step within 1.3x of its floor. The pool case runs on the host
// stand-in's scheduler (a locked queue, a wake-up per item when a thread
// sleeps), so it times the stand-in as much as the module, and says so in
// its name. The boost::asio rows are references, not peers: a post on an
// io_context, on its own thread and on a thread pool, times asio's
// scheduler, and beside the pool case one scheduler against another, so no
// bar is set against them.
#include "async/ExecuteWork.h"
#include "async/StepComposition.h"

#include "common/Mutex.h"
#include "common/ThreadLocalStorage.h"
#include "standins/ExecutionService.h"
#include "support/AsioPool.h"
#include "support/Completion.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace
{
    const int kSteps = 1000;

    // kSteps steps, each started by the handler of the one before.
    class Chain : public Async::JobComposition<Chain>
    {
    public:
        explicit Chain(Async::Action& step) : m_step(step) {}

        void Run(Async::ActionHandler& client)
        {
            m_left = kSteps;
            GetControl().Initialize(client, nullptr, this);
            m_nextStep.Set(this, &Chain::Next);
            GetControl().Start(m_step, &m_nextStep);
        }

    private:
        Common::Error Next()
        {
            if (--m_left == 0)
                return Common::Error();
            m_nextStep.Set(this, &Chain::Next);
            GetControl().Start(m_step, &m_nextStep);
            return Common::Error();
        }

        Async::Action& m_step;
        int m_left = 0;
    };

    class SyncStep : public Async::Action
    {
    public:
        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
        {
            return Async::CompleteWithSuccess(handler);
        }
    };

    Common::Error Nothing() { return Common::Error(); }

    class PoolStep : public Async::Action
    {
    public:
        explicit PoolStep(Async::Service& service) : m_service(service) {}

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
        {
            std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<Common::Error (*)()>(Nothing));
            return Async::ExecuteWork(m_service, work, handler);
        }

    private:
        Async::Service& m_service;
    };

    void RunChains(benchmark::State& state, Async::Action& step)
    {
        BenchSupport::Done done;
        for (auto _ : state)
        {
            const boost::shared_ptr<Chain> chain(new Chain(step));
            chain->Run(done);
            done.Wait();
        }
        state.SetItemsProcessed(state.iterations() * kSteps);
    }

    void CompositionStepSynchronous(benchmark::State& state)
    {
        SyncStep step;
        RunChains(state, step);
    }
    BENCHMARK(CompositionStepSynchronous);

    void CompositionStepThroughHostStandInPool(benchmark::State& state)
    {
        Host::ExecutionService service(Host::ExecutionService::Mode::ThreadPool, 4);
        PoolStep step(service);
        RunChains(state, step);
        service.WaitIdle();
    }
    BENCHMARK(CompositionStepThroughHostStandInPool)->UseRealTime();

    // The floor of a synchronous step: what the job framework requires of
    // each step, done as the step does it and nothing else. The job
    // control's three compare-and-swaps of its state word (completed during
    // the start, finishing, idle), each transition tested first; the processing loop's two passes under its
    // recursive mutex, each reading the thread id (the completion marks work
    // pending, the loop takes it); the keep-alive handle from the control's
    // weak self reference, taken by the completion's scheduling; the
    // processing detachment pushed and popped through the thread's callback
    // storage; the shared step counter (incremented by the start and by the
    // processing, which holds a copy of its handle, and read after the
    // handler).
    class FloorDetachment : public Async::SynchronizationFork
    {
    public:
        explicit FloorDetachment(Async::SynchronizationCallbackStorage& storage) : SynchronizationFork(storage) {}

        bool NeedsFork() override { return false; }
        std::auto_ptr<Async::Work> CreateContinuation() override { return std::auto_ptr<Async::Work>(); }
    };

    class FloorControl : public boost::enable_shared_from_this<FloorControl>
    {
    public:
        FloorControl()
            : m_state(0),
              m_transitions(Async::Detail::GetJobControlTransitions()),
              m_pending(1),
              m_owner(0),
              m_counter(boost::make_shared<std::atomic<long>>(0))
        {
        }

        void RunSteps(int steps)
        {
            Async::SynchronizationCallbackStorage& storage = Async::GetSynchronizationCallbackStorage();
            for (int left = steps; left > 0; --left)
            {
                TakePending();
                FloorDetachment detachment(storage);
                const boost::shared_ptr<std::atomic<long>> counter = m_counter;
                const long step = ++*counter;
                StartNextStep();
                benchmark::DoNotOptimize(counter->load() != step);
            }
        }

    private:
        // Each transition tested against the module's set before its
        // compare-and-swap, as the job control tests it.
        void Move(std::uint32_t from, std::uint32_t to)
        {
            const std::uint32_t bit = to * Async::Detail::kJobControlStates + from;
            if (!((m_transitions[bit / 8] >> (bit % 8)) & 1U))
                std::abort();
            benchmark::DoNotOptimize(m_state.compare_exchange_strong(from, to));
        }

        void StartNextStep()
        {
            ++*m_counter;
            Move(0, 2);
            Move(2, 10);
            Move(10, 0);
            const boost::shared_ptr<void> keepAlive = shared_from_this();
            Common::MutexLock lock(m_mutex);
            m_pending = 1;
            benchmark::DoNotOptimize(m_owner != Common::GetCurrentThreadId());
        }

        void TakePending()
        {
            const std::uint32_t self = Common::GetCurrentThreadId();
            Common::MutexLock lock(m_mutex);
            m_pending = 0;
            m_owner = self;
        }

        std::atomic<std::uint32_t> m_state;
        const std::uint8_t* m_transitions;
        Common::Mutex m_mutex;
        std::uint32_t m_pending;
        std::uint32_t m_owner;
        boost::shared_ptr<std::atomic<long>> m_counter;
    };

    void StepFloor(benchmark::State& state)
    {
        for (auto _ : state)
        {
            const boost::shared_ptr<FloorControl> control(new FloorControl);
            control->RunSteps(kSteps);
        }
        state.SetItemsProcessed(state.iterations() * kSteps);
    }
    BENCHMARK(StepFloor);

    // Each step posts the next one to the context, as a handler of three
    // pointers that asio moves into its recycled operation storage, the
    // way its users write them (a std::function would cost a copy per post).
    struct AsioStep
    {
        boost::asio::io_context* context;
        int* left;
        BenchSupport::Done* done;

        void operator()() const
        {
            if (--*left == 0)
                done->Complete(Common::Error());
            else
                boost::asio::post(*context, *this);
        }
    };

    void RunAsioChains(benchmark::State& state, boost::asio::io_context& context, bool runHere)
    {
        BenchSupport::Done done;
        for (auto _ : state)
        {
            int left = kSteps;
            boost::asio::post(context, AsioStep{&context, &left, &done});
            if (runHere)
            {
                context.run();
                context.restart();
            }
            done.Wait();
        }
        state.SetItemsProcessed(state.iterations() * kSteps);
    }

    void ReferenceAsioPostSameThread(benchmark::State& state)
    {
        boost::asio::io_context context;
        RunAsioChains(state, context, true);
    }
    BENCHMARK(ReferenceAsioPostSameThread);

    void ReferenceAsioPostThreadPool(benchmark::State& state)
    {
        BenchSupport::AsioPool pool(4);
        RunAsioChains(state, pool.Context(), false);
    }
    BENCHMARK(ReferenceAsioPostThreadPool)->UseRealTime();
}

BENCHMARK_MAIN();
