// Reads and deliveries through the whole stack of a server core. A report of
// 10k objects selected by pattern, sorted on one key and limited to 100,
// through a reader handle, beside SQLite in memory answering the same query
// on the same rows. One commit fanned out to 100 and 1000 subscriptions
// through reader handles, per delivered change, beside a vector of callbacks
// that apply the same selection pattern to the same change, both sides
// timed over batches of rounds (the module's as the difference from a like
// core without subscriptions, batch against batch). One subscription has no
// row: its deliveries cost less than the noise of the commits they are told
// apart from. Aims: the report
// within 3x of SQLite's indexed query; the fan-out at most 5x the callbacks
// per delivered change (items_per_second), read one by one or as a backlog.
#include "support/StoreRows.h"

#include "dml/server/ServerCore.h"
#include "dml/store/CoreStorage.h"
#include "dml/store/MemoryObjectStore.h"
#include "dml/store/QueryOptions.h"
#include "por/TypedAccess.h"

#include "support/Completion.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace
{
    using namespace BenchSupport;

    typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

    class CountingReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit& object) override
        {
            benchmark::DoNotOptimize(&object);
            ++count;
        }
        std::uint32_t count = 0;
    };

    class CountingSubscriber : public Dml::SubscriptionReader
    {
    public:
        void Appeared(const Por::View::Unit& object) override { Note(object); }
        void Changed(const Por::View::Unit&, const Por::View::Unit& after) override { Note(after); }
        void Disappeared(const Por::View::Unit& object) override { Note(object); }

        std::uint64_t count = 0;

    private:
        void Note(const Por::View::Unit& object)
        {
            benchmark::DoNotOptimize(&object);
            ++count;
        }
    };

    SharedUnit GroupSelection(std::uint32_t group)
    {
        UnitPtr selection = Factory().CreateComposite();
        Add(*selection, "group", Factory().CreateValue(group));
        return SharedUnit(selection.release());
    }

    // A memory store holding `count` rows, a core over it.
    struct CoreFixture
    {
        explicit CoreFixture(std::uint32_t count)
            : patterns(Dml::CreateUnitMatchPatternFactory()),
              store(Dml::CreateMemoryObjectStore(Factory(), *patterns)),
              storage(*store, Factory())
        {
            core = Dml::CreateServerCore(*patterns, Factory(), storage);
            office = core->CreatePostOffice();
            editor = core->CreateObjectEditor();
            // Through the writer stack, so that every object is stamped.
            for (const Row& row : MakeRows(count))
            {
                const UnitPtr object = MakeObject(row);
                Run([&](Async::ActionHandler& h) { return editor->Register(*object, h); });
            }
        }

        ~CoreFixture()
        {
            editor.reset();
            office.reset();
            core.reset();
        }

        std::auto_ptr<Dml::PatternFactory> patterns;
        std::auto_ptr<Dml::ObjectStore> store;
        Dml::CoreStorageProvider storage;
        std::auto_ptr<Dml::ServerCore> core;
        std::auto_ptr<Dml::PostOffice> office;
        std::auto_ptr<Dml::ObjectRegistry> editor;
    };

    void BM_CoreReport(benchmark::State& state)
    {
        CoreFixture f(static_cast<std::uint32_t>(state.range(0)));
        UnitPtr options = Factory().CreateComposite();
        UnitPtr sortTemplate = Factory().CreateComposite();
        Add(*sortTemplate, "score", Factory().CreateValue(std::int32_t(0)));
        Dml::Query::AddSort(*options, *sortTemplate, "Ascending ", Factory());
        Add(*options, "LimitOptions", Factory().CreateValue(kLimit));
        const Dml::ViewSpec spec(GroupSelection(1), SharedUnit(options.release()));
        for (auto _ : state)
        {
            CountingReader reader;
            Run([&](Async::ActionHandler& h) { return f.office->Report(spec, reader, h); });
            if (reader.count != kLimit)
                state.SkipWithError("wrong number of objects");
        }
    }

    template <bool indexed>
    void BM_SqliteReport(benchmark::State& state)
    {
        SqliteFixture f(static_cast<std::uint32_t>(state.range(0)), indexed);
        for (auto _ : state)
        {
            sqlite3_bind_int(f.select, 1, 1);
            sqlite3_bind_int(f.select, 2, kLimit);
            std::uint32_t count = 0;
            while (sqlite3_step(f.select) == SQLITE_ROW)
            {
                benchmark::DoNotOptimize(sqlite3_column_blob(f.select, 0));
                benchmark::DoNotOptimize(sqlite3_column_int(f.select, 1));
                benchmark::DoNotOptimize(sqlite3_column_int(f.select, 2));
                benchmark::DoNotOptimize(sqlite3_column_text(f.select, 3));
                ++count;
            }
            sqlite3_reset(f.select);
            if (count != kLimit)
                state.SkipWithError("wrong number of rows");
        }
    }

    // Changes registered in one iteration, on either side, in rounds of a
    // batch each: the clock's and the loop's own costs vanish beside them,
    // and so does the noise of the commits they are told apart from.
    const std::uint32_t kChangesPerIteration = 64;

    // One round registers `batch` objects of the subscribed group and
    // removes them again, each change delivered to every subscription; the
    // reads come after each half, so a batch is read as one backlog.
    class FanOutRounds
    {
    public:
        FanOutRounds(std::size_t subscribers, std::uint32_t batch) : m_fixture(100), m_batch(batch)
        {
            const Dml::ViewSpec spec(GroupSelection(1), SharedUnit());
            m_subscriptions.resize(subscribers);
            for (std::auto_ptr<Dml::Subscription>& subscription : m_subscriptions)
            {
                CountingReader snapshot;
                BenchSupport::Run([&](Async::ActionHandler& h) {
                    return m_fixture.office->Subscribe(spec, snapshot, subscription, h);
                });
            }
        }

        ~FanOutRounds()
        {
            for (std::auto_ptr<Dml::Subscription>& subscription : m_subscriptions)
                subscription.reset();
        }

        // The seconds of `rounds` rounds.
        double Run(int rounds)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int round = 0; round < rounds; ++round)
                Round();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }

        std::uint64_t GetDeliveries() const { return m_subscriber.count; }

    private:
        void Round()
        {
            const std::uint32_t first = m_id + 1;
            for (std::uint32_t n = 0; n < m_batch; ++n)
            {
                const UnitPtr object = MakeObject(Row{++m_id, 1, 7, "fan-out"});
                BenchSupport::Run([&](Async::ActionHandler& h) { return m_fixture.editor->Register(*object, h); });
            }
            ReadAll();
            for (std::uint32_t removed = first; removed <= m_id; ++removed)
            {
                UnitPtr key = Factory().CreateValue(removed);
                Por::Util::AddNilTrait(*key, "PrimaryKey", Factory());
                BenchSupport::Run([&](Async::ActionHandler& h) { return m_fixture.editor->Unregister(*key, h); });
            }
            ReadAll();
        }

        void ReadAll()
        {
            for (std::auto_ptr<Dml::Subscription>& subscription : m_subscriptions)
                BenchSupport::Run([&](Async::ActionHandler& h) { return subscription->Read(m_subscriber, h); });
        }

        CoreFixture m_fixture;
        const std::uint32_t m_batch;
        std::uint32_t m_id = 1000000;
        CountingSubscriber m_subscriber;
        std::vector<std::auto_ptr<Dml::Subscription>> m_subscriptions;
    };

    // The marginal cost of the deliveries, which is what the peer's
    // callbacks do: each iteration times a batch of rounds on a core with
    // the subscriptions and the same batch on a like core without any,
    // taken in turn, and counts the difference. A batch whose deliveries
    // cost less than the noise of the commits around them fails the run
    // instead of counting as free.
    void BM_CoreFanOut(benchmark::State& state)
    {
        const std::size_t subscribers = static_cast<std::size_t>(state.range(0));
        const std::uint32_t batch = static_cast<std::uint32_t>(state.range(1));
        FanOutRounds bare(0, batch);
        FanOutRounds subscribed(subscribers, batch);
        // Both cores warmed up before the first batch.
        const int rounds = static_cast<int>(kChangesPerIteration / batch);
        bare.Run(rounds);
        subscribed.Run(rounds);
        const std::uint64_t warmed = subscribed.GetDeliveries();
        for (auto _ : state)
        {
            const double without = bare.Run(rounds);
            const double with = subscribed.Run(rounds);
            if (with <= without)
            {
                state.SkipWithError("the deliveries were lost in the noise of the commits");
                break;
            }
            state.SetIterationTime(with - without);
        }
        const std::uint64_t deliveries = subscribed.GetDeliveries() - warmed;
        if (deliveries != 2ULL * kChangesPerIteration * subscribers * state.iterations())
            state.SkipWithError("wrong number of deliveries");
        state.SetItemsProcessed(static_cast<std::int64_t>(deliveries));
    }

    // The same two changes to a vector of callbacks, each behind the same
    // selection pattern. The changed objects are made beforehand, as many as
    // a batch of rounds takes, and each iteration delivers a batch of rounds.
    void BM_CallbackFanOut(benchmark::State& state)
    {
        const std::size_t subscribers = static_cast<std::size_t>(state.range(0));
        const std::auto_ptr<Dml::PatternFactory> patterns = Dml::CreateUnitMatchPatternFactory();
        const std::auto_ptr<Dml::ObjectPattern> pattern = patterns->MakePattern(GroupSelection(1));
        CountingSubscriber subscriber;
        typedef std::function<void(const Por::View::Unit*, const Por::View::Unit*)> Callback;
        std::vector<Callback> callbacks;
        for (std::size_t index = 0; index < subscribers; ++index)
            callbacks.push_back([&](const Por::View::Unit* before, const Por::View::Unit* after) {
                const bool was = before && pattern->Match(*before);
                const bool is = after && pattern->Match(*after);
                if (was && is)
                    subscriber.Changed(*before, *after);
                else if (is)
                    subscriber.Appeared(*after);
                else if (was)
                    subscriber.Disappeared(*before);
            });
        const std::uint32_t batch = static_cast<std::uint32_t>(state.range(1));
        std::uint32_t id = 1000000;
        std::vector<UnitPtr> objects(kChangesPerIteration);
        for (UnitPtr& object : objects)
            object = MakeObject(Row{++id, 1, 7, "fan-out"});
        for (auto _ : state)
        {
            for (std::size_t round = 0; round < objects.size(); round += batch)
            {
                for (std::size_t n = round; n < round + batch; ++n)
                {
                    for (const Callback& callback : callbacks)
                        callback(nullptr, objects[n].get());
                }
                for (std::size_t n = round; n < round + batch; ++n)
                {
                    for (const Callback& callback : callbacks)
                        callback(objects[n].get(), nullptr);
                }
            }
        }
        if (subscriber.count != 2ULL * kChangesPerIteration * subscribers * state.iterations())
            state.SkipWithError("wrong number of deliveries");
        state.SetItemsProcessed(static_cast<std::int64_t>(subscriber.count));
    }

    // A subscription's snapshot of every object of one group (a quarter of
    // the store), made and dropped again, per object delivered. Aim: the
    // time per object flat within 1.2x from 1k to 100k objects.
    void BM_CoreSubscribeSnapshot(benchmark::State& state)
    {
        CoreFixture f(static_cast<std::uint32_t>(state.range(0)));
        const Dml::ViewSpec spec(GroupSelection(1), SharedUnit());
        std::uint64_t objects = 0;
        for (auto _ : state)
        {
            CountingReader snapshot;
            std::auto_ptr<Dml::Subscription> subscription;
            Run([&](Async::ActionHandler& h) { return f.office->Subscribe(spec, snapshot, subscription, h); });
            subscription.reset();
            objects += snapshot.count;
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(objects));
    }

    void ReportSizes(benchmark::internal::Benchmark* benchmark)
    {
        benchmark->Arg(10000)->Unit(benchmark::kMillisecond);
    }

    // Subscriptions, and changes read as one backlog.
    void Subscribers(benchmark::internal::Benchmark* benchmark)
    {
        for (int subscribers : {100, 1000})
            for (int batch : {1, 16})
                benchmark->Args({subscribers, batch});
        benchmark->Unit(benchmark::kMicrosecond);
    }
}

BENCHMARK(BM_CoreReport)->Apply(ReportSizes);
BENCHMARK_TEMPLATE(BM_SqliteReport, false)->Apply(ReportSizes);
BENCHMARK_TEMPLATE(BM_SqliteReport, true)->Apply(ReportSizes);
BENCHMARK(BM_CoreSubscribeSnapshot)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreFanOut)->Apply(Subscribers)->UseManualTime();
BENCHMARK(BM_CallbackFanOut)->Apply(Subscribers);

BENCHMARK_MAIN();
