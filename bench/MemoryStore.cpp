// A selection by pattern, sorted on one key and limited to 100, over 1k, 10k
// and 100k stored objects (1M when VQA_BENCH_LARGE is set), beside SQLite in
// memory answering the same query on the same rows, without and with an
// index that serves it. The count of the same matches, beside SQLite's
// unindexed count, shows what the walk over the units costs by itself. Every
// object of the group without options (what a subscription's snapshot asks
// of the store) shows the unlimited selection per object delivered. The
// live bytes per stored object show what the store holds in memory.
// No aim was set: the bar is today's ratio, the selection at most 2x the
// unindexed SQLite one (the indexed one is 24x and 220x faster: no index
// serves a sorted selection here), the count at most 2.6x SQLite's. Aim of
// the unlimited selection: the time per object flat within 1.2x from 1k to
// 100k objects. The lookup of one object by its key through a selection
// that the store's index answers, among 1k and 8k objects whose key
// composites differ only in a number or only in a text: no aim was set, the
// two kinds of key are to cost alike and stay flat from 1k to 8k (a hash
// that left numbers out had every numbered key share one hash, and each
// lookup tested them all).
#include "common/Text.h"
#include "dml/store/MemoryObjectStore.h"
#include "dml/store/QueryOptions.h"
#include "dml/store/ReportSpecification.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitUtilities.h"

#include "support/StoreRows.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace
{
    using namespace BenchSupport;

    class Waiter : public Async::ActionHandler
    {
    public:
        void Complete(const Common::Error& result) override
        {
            if (!result.IsEmpty())
                throw std::runtime_error("store operation failed");
        }
    };

    class Counter : public Dml::ObjectConsumer
    {
    public:
        void Consume(const Por::View::Unit& object) override
        {
            benchmark::DoNotOptimize(&object);
            ++count;
        }
        std::uint32_t count = 0;
    };

    // One store at a time: the million objects take much of a 32-bit space.
    struct MemoryFixture
    {
        explicit MemoryFixture(std::uint32_t count)
            : patterns(Dml::CreateUnitMatchPatternFactory()), store(Dml::CreateMemoryObjectStore(Factory(), *patterns))
        {
            Waiter waiter;
            store->BeginTransaction(transaction, waiter);
            for (const Row& row : MakeRows(count))
                transaction->Create(*MakeObject(row), boost::shared_ptr<Dml::StoreModificationResult>(), waiter);
            transaction->Commit(waiter);

            UnitPtr selection = Factory().CreateComposite();
            Add(*selection, "group", Factory().CreateValue(std::uint32_t(1)));
            UnitPtr options = Factory().CreateComposite();
            UnitPtr sortTemplate = Factory().CreateComposite();
            Add(*sortTemplate, "score", Factory().CreateValue(std::int32_t(0)));
            Dml::Query::AddSort(*options, *sortTemplate, "Ascending ", Factory());
            Add(*options, "LimitOptions", Factory().CreateValue(kLimit));
            const boost::shared_ptr<const Por::View::Unit> pattern(selection.release());
            specification.reset(new Dml::ReportSpecification(
                Dml::ViewSpec(pattern, boost::shared_ptr<const Por::View::Unit>(options.release())), Factory()));
            UnitPtr counted = Factory().CreateComposite();
            Dml::Query::AddCounter(*counted, Factory());
            counting.reset(new Dml::ReportSpecification(
                Dml::ViewSpec(pattern, boost::shared_ptr<const Por::View::Unit>(counted.release())), Factory()));
            everything.reset(
                new Dml::ReportSpecification(Dml::ViewSpec(pattern, boost::shared_ptr<const Por::View::Unit>()), Factory()));
        }

        std::auto_ptr<Dml::PatternFactory> patterns;
        std::auto_ptr<Dml::ObjectStore> store;
        std::auto_ptr<Dml::ObjectStoreTransaction> transaction;
        std::unique_ptr<Dml::ReportSpecification> specification;
        std::unique_ptr<Dml::ReportSpecification> counting;
        std::unique_ptr<Dml::ReportSpecification> everything;
    };

    // One fixture of each kind, shared by the benchmarks that read it and
    // rebuilt when the size changes.
    template <class F>
    F& Cached(std::int64_t count)
    {
        static std::unique_ptr<F> fixture;
        static std::int64_t fixtureCount = 0;
        if (!fixture || fixtureCount != count)
        {
            fixture.reset();
            fixture.reset(new F(static_cast<std::uint32_t>(count)));
            fixtureCount = count;
        }
        return *fixture;
    }

    void BM_MemoryStoreSelect(benchmark::State& state)
    {
        MemoryFixture& f = Cached<MemoryFixture>(state.range(0));
        Waiter waiter;
        for (auto _ : state)
        {
            Counter counter;
            f.transaction->Select(*f.specification, counter, waiter);
            if (counter.count != kLimit)
                state.SkipWithError("wrong number of objects");
        }
        state.SetComplexityN(state.range(0));
    }

    void BM_MemoryStoreSelectAll(benchmark::State& state)
    {
        MemoryFixture& f = Cached<MemoryFixture>(state.range(0));
        Waiter waiter;
        std::uint64_t objects = 0;
        for (auto _ : state)
        {
            Counter counter;
            f.transaction->Select(*f.everything, counter, waiter);
            if (counter.count != state.range(0) / kGroups)
                state.SkipWithError("wrong number of objects");
            objects += counter.count;
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(objects));
        state.SetComplexityN(state.range(0));
    }

    void BM_MemoryStoreCount(benchmark::State& state)
    {
        MemoryFixture& f = Cached<MemoryFixture>(state.range(0));
        Waiter waiter;
        for (auto _ : state)
        {
            Counter counter;
            f.transaction->Select(*f.counting, counter, waiter);
            if (counter.count != 1)
                state.SkipWithError("no counter");
        }
        state.SetComplexityN(state.range(0));
    }

    // Bytes in use in the allocator's arenas; the benchmarks run on one thread.
    std::int64_t LiveBytes()
    {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
    }

    void BM_MemoryStoreBytesPerObject(benchmark::State& state)
    {
        const std::uint32_t count = static_cast<std::uint32_t>(state.range(0));
        const std::vector<Row> rows = MakeRows(count);
        double perObject = 0;
        for (auto _ : state)
        {
            const std::int64_t before = LiveBytes();
            {
                std::auto_ptr<Dml::PatternFactory> patterns(Dml::CreateUnitMatchPatternFactory());
                std::auto_ptr<Dml::ObjectStore> store(Dml::CreateMemoryObjectStore(Factory(), *patterns));
                std::auto_ptr<Dml::ObjectStoreTransaction> transaction;
                Waiter waiter;
                store->BeginTransaction(transaction, waiter);
                for (const Row& row : rows)
                    transaction->Create(*MakeObject(row), boost::shared_ptr<Dml::StoreModificationResult>(), waiter);
                transaction->Commit(waiter);
                transaction.reset();
                perObject = static_cast<double>(LiveBytes() - before) / count;
            }
        }
        state.counters["bytes/object"] = perObject;
    }

    struct PlainSqlite : SqliteFixture
    {
        explicit PlainSqlite(std::uint32_t count) : SqliteFixture(count, false) {}
    };

    struct IndexedSqlite : SqliteFixture
    {
        explicit IndexedSqlite(std::uint32_t count) : SqliteFixture(count, true) {}
    };

    template <class F>
    void BM_SqliteSelect(benchmark::State& state)
    {
        F& f = Cached<F>(state.range(0));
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
        state.SetComplexityN(state.range(0));
    }

    void BM_SqliteCount(benchmark::State& state)
    {
        PlainSqlite& f = Cached<PlainSqlite>(state.range(0));
        for (auto _ : state)
        {
            sqlite3_bind_int(f.counting, 1, 1);
            if (sqlite3_step(f.counting) != SQLITE_ROW)
                state.SkipWithError("no count");
            benchmark::DoNotOptimize(sqlite3_column_int(f.counting, 0));
            sqlite3_reset(f.counting);
        }
        state.SetComplexityN(state.range(0));
    }

    // Item-shaped objects: "ID" a composite of a type and a local id.
    struct KeyedFixture
    {
        KeyedFixture(std::uint32_t count, bool numbered)
            : patterns(Dml::CreateUnitMatchPatternFactory()),
              store(Dml::CreateMemoryObjectStore(Factory(), *patterns, Dml::IndexedProperties{"ID", "Parents"}))
        {
            Waiter waiter;
            store->BeginTransaction(transaction, waiter);
            for (std::uint32_t n = 0; n < count; ++n)
            {
                UnitPtr object = Factory().CreateComposite();
                Add(*object, "ID", Key(n, numbered));
                Add(*object, "score", Factory().CreateValue(static_cast<std::int32_t>(n % 8)));
                transaction->Create(*object, boost::shared_ptr<Dml::StoreModificationResult>(), waiter);
            }
            transaction->Commit(waiter);
            for (std::uint32_t n = 0; n < count; ++n)
            {
                UnitPtr id = Factory().CreateComposite();
                UnitPtr key = Key(n, numbered);
                Por::Util::AddTrait(*id, "EqualValue", key, Factory());
                UnitPtr selection = Factory().CreateComposite();
                Add(*selection, "ID", id);
                lookups.emplace_back(new Dml::ReportSpecification(
                    Dml::ViewSpec(boost::shared_ptr<const Por::View::Unit>(selection.release()),
                        boost::shared_ptr<const Por::View::Unit>()),
                    Factory()));
            }
        }

        static UnitPtr Key(std::uint32_t n, bool numbered)
        {
            UnitPtr key = Factory().CreateComposite();
            Add(*key, "ItemType", Factory().CreateValue(Common::WString(u"vm")));
            UnitPtr local = numbered ? Factory().CreateValue(n)
                                     : Factory().CreateValue(Common::WidenString("vm-" + std::to_string(n)));
            Por::Util::AddNilTrait(*local, "PrimaryKey", Factory());
            Add(*key, "LocalID", local);
            return key;
        }

        std::auto_ptr<Dml::PatternFactory> patterns;
        std::auto_ptr<Dml::ObjectStore> store;
        std::auto_ptr<Dml::ObjectStoreTransaction> transaction;
        std::vector<std::unique_ptr<Dml::ReportSpecification>> lookups;
    };

    void BM_MemoryStoreKeyLookup(benchmark::State& state)
    {
        const KeyedFixture f(static_cast<std::uint32_t>(state.range(1)), state.range(0) != 0);
        Waiter waiter;
        std::size_t next = 0;
        for (auto _ : state)
        {
            Counter counter;
            f.transaction->Select(*f.lookups[next], counter, waiter);
            if (counter.count != 1)
                state.SkipWithError("the object was not found");
            next = (next + 7919) % f.lookups.size();
        }
        state.SetLabel(state.range(0) != 0 ? "numbered keys" : "text keys");
    }

    void Sizes(benchmark::internal::Benchmark* benchmark)
    {
        benchmark->Arg(1000)->Arg(10000)->Arg(100000);
        if (std::getenv("VQA_BENCH_LARGE"))
            benchmark->Arg(1000000);
        benchmark->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
    }
}

BENCHMARK(BM_MemoryStoreSelect)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_SqliteSelect, PlainSqlite)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_SqliteSelect, IndexedSqlite)->Apply(Sizes);
BENCHMARK(BM_MemoryStoreSelectAll)->Apply(Sizes);
BENCHMARK(BM_MemoryStoreCount)->Apply(Sizes);
BENCHMARK(BM_SqliteCount)->Apply(Sizes);
BENCHMARK(BM_MemoryStoreKeyLookup)
    ->ArgsProduct({{1, 0}, {1000, 8000}})
    ->ArgNames({"numbered", "objects"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryStoreBytesPerObject)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
