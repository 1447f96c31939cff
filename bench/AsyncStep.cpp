// One step of a step composition, synchronous and handed to the host's
// thread pool, beside boost::asio::post on an io_context doing the same hand-off.
#include "async/ExecuteWork.h"
#include "async/StepComposition.h"

#include "standins/ExecutionService.h"
#include "support/AsioPool.h"
#include "support/Completion.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <functional>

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

    void CompositionStepThroughThreadPool(benchmark::State& state)
    {
        Host::ExecutionService service(Host::ExecutionService::Mode::ThreadPool, 4);
        PoolStep step(service);
        RunChains(state, step);
        service.WaitIdle();
    }
    BENCHMARK(CompositionStepThroughThreadPool)->UseRealTime();

    // Each step posts the next one to the context.
    void RunAsioChains(benchmark::State& state, boost::asio::io_context& context, bool runHere)
    {
        BenchSupport::Done done;
        for (auto _ : state)
        {
            int left = kSteps;
            std::function<void()> step;
            step = [&] {
                if (--left == 0)
                    done.Complete(Common::Error());
                else
                    boost::asio::post(context, step);
            };
            boost::asio::post(context, step);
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
