// Actions delivered through the asynchronizer, completing inside their start
// and on a pool thread of the host service, beside a hand-written serial
// executor on an asio strand that runs the same actions one after another.
// No aim was set: the bar is today's ratio over the strand, at most 5x
// completing inside the start, 11x (1k) and 35x (10k) through the pool.
#include "async/Asynchronizer.h"
#include "async/ExecuteWork.h"
#include "common/AsyncService.h"

#include "standins/ExecutionService.h"
#include "support/AsioPool.h"
#include "support/Completion.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>

namespace
{
    std::atomic<long> g_touched{0};

    class Touch : public Async::Work
    {
    public:
        Common::Error Run() override
        {
            g_touched.fetch_add(1, std::memory_order_relaxed);
            return Common::Error();
        }
        void Cancel() override {}
    };

    // Completes inside its start, or hands a small work item to the pool.
    class BenchAction : public Async::Action
    {
    public:
        explicit BenchAction(Async::Service* pool) : m_pool(pool) {}

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
        {
            if (!m_pool)
            {
                g_touched.fetch_add(1, std::memory_order_relaxed);
                handler.Complete(Common::Error());
                return boost::shared_ptr<Async::Job>();
            }
            std::auto_ptr<Async::Work> work(new Touch);
            return Async::ExecuteWork(*m_pool, work, handler);
        }

    private:
        Async::Service* m_pool;
    };

    // Produces all its actions inside Read, then completes.
    class Reader : public Async::ActionReader
    {
    public:
        Reader(int actions, Async::Service* pool) : m_actions(actions), m_pool(pool) {}

        boost::shared_ptr<Async::Job> Read(Async::ActionConsumer& consumer, Async::ActionHandler& handler) override
        {
            for (int i = 0; i < m_actions; ++i)
            {
                std::auto_ptr<Async::Action> action(new BenchAction(m_pool));
                if (!consumer.Consume(action).IsEmpty())
                    break;
            }
            handler.Complete(Common::Error());
            return boost::shared_ptr<Async::Job>();
        }

    private:
        int m_actions;
        Async::Service* m_pool;
    };

    void AsynchronizerActions(benchmark::State& state)
    {
        const int actions = static_cast<int>(state.range(0));
        const bool onPool = state.range(1) != 0;
        Host::ExecutionService service(Host::ExecutionService::Mode::ThreadPool, 4);
        Async::Service* const previous = Common::GetAsyncService();
        Common::SetAsyncService(&service);
        BenchSupport::Done done;
        for (auto _ : state)
        {
            std::auto_ptr<Async::ActionReader> reader(new Reader(actions, onPool ? &service : nullptr));
            const boost::shared_ptr<Async::Job> job = Async::AsynchronizerImpl::Execute(reader, done);
            done.Wait();
        }
        service.WaitIdle();
        Common::SetAsyncService(previous);
        state.SetItemsProcessed(state.iterations() * actions);
    }
    BENCHMARK(AsynchronizerActions)->ArgNames({"actions", "pool"})->ArgsProduct({{1000, 10000}, {0, 1}})->UseRealTime();

    // The same serial order on a strand: each action is posted once the one
    // before it has finished; on the pool the action's work is one more hop.
    void StrandActions(benchmark::State& state)
    {
        const int actions = static_cast<int>(state.range(0));
        const bool onPool = state.range(1) != 0;
        BenchSupport::AsioPool pool(4);
        boost::asio::io_context& context = pool.Context();
        auto strand = boost::asio::make_strand(context);
        BenchSupport::Done done;
        for (auto _ : state)
        {
            int left = actions;
            std::function<void()> next;
            next = [&] {
                g_touched.fetch_add(1, std::memory_order_relaxed);
                if (--left == 0)
                    done.Complete(Common::Error());
                else if (onPool)
                    boost::asio::post(context, [&] { boost::asio::post(strand, next); });
                else
                    boost::asio::post(strand, next);
            };
            boost::asio::post(strand, next);
            done.Wait();
        }
        state.SetItemsProcessed(state.iterations() * actions);
    }
    BENCHMARK(StrandActions)->ArgNames({"actions", "pool"})->ArgsProduct({{1000, 10000}, {0, 1}})->UseRealTime();
}

BENCHMARK_MAIN();
