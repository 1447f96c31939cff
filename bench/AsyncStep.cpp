// One step of a step composition, synchronous and handed to the host's
// thread pool, beside boost::asio::post on an io_context doing the same hand-off.
// The pool case runs on the host stand-in's scheduler (a locked queue, a
// wake-up per item when a thread sleeps), so it times the stand-in as much
// as the module, and says so in its name. asio's same-thread post is the
// floor of a hand-off that the synchronous step is read against.
// Aim: the synchronous step within 1.3x of the floor of the operations the
// job framework requires. Beside asio no aim was set: the bar is today's
// ratio, the synchronous step at most 5.0x asio's same-thread post and the
// pool case at most 9.3x asio's thread pool.
#include "async/ExecuteWork.h"
#include "async/StepComposition.h"

#include "standins/ExecutionService.h"
#include "support/AsioPool.h"
#include "support/Completion.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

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

    void AsioPostSameThread(benchmark::State& state)
    {
        boost::asio::io_context context;
        RunAsioChains(state, context, true);
    }
    BENCHMARK(AsioPostSameThread);

    void AsioPostThreadPool(benchmark::State& state)
    {
        BenchSupport::AsioPool pool(4);
        RunAsioChains(state, pool.Context(), false);
    }
    BENCHMARK(AsioPostThreadPool)->UseRealTime();
}

BENCHMARK_MAIN();
