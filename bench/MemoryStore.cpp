// A selection by pattern, sorted on one key and limited to 100, over 10k and
// 100k stored objects (1M when VQA_BENCH_LARGE is set), beside SQLite in
// memory answering the same query on the same rows, without and with an
// index that serves it. The count of the same matches, beside SQLite's
// unindexed count, shows what the walk over the units costs by itself.
#include "dml/store/MemoryObjectStore.h"
#include "dml/store/QueryOptions.h"
#include "dml/store/ReportSpecification.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitUtilities.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace
{
    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

    const std::uint32_t kGroups = 4;
    const std::uint32_t kLimit = 100;

    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    void Add(Por::Construction::Unit& composite, const Por::PropertyName& name, UnitPtr value)
    {
        Por::Util::AddProperty(composite, name, value, Factory());
    }

    // The same rows for both sides: scores repeat, so the sort has ties.
    struct Row
    {
        std::uint32_t id;
        std::uint32_t group;
        std::int32_t score;
        std::string name;
    };

    std::vector<Row> MakeRows(std::uint32_t count)
    {
        std::mt19937 random(7);
        std::vector<Row> rows;
        rows.reserve(count);
        for (std::uint32_t id = 0; id < count; ++id)
            rows.push_back(Row{id, id % kGroups, static_cast<std::int32_t>(random() % (count / 8 + 1)),
                "machine-" + std::to_string(id)});
        return rows;
    }

    UnitPtr MakeObject(const Row& row)
    {
        UnitPtr object = Factory().CreateComposite();
        UnitPtr id = Factory().CreateValue(row.id);
        Por::Util::AddNilTrait(*id, "PrimaryKey", Factory());
        Add(*object, "ID", id);
        Add(*object, "group", Factory().CreateValue(row.group));
        Add(*object, "score", Factory().CreateValue(row.score));
        Add(*object, "name", Factory().CreateValue(Common::WString(row.name.begin(), row.name.end())));
        return object;
    }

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
            : patterns(Dml::CreateUnitMatchPatternFactory())
            , store(Dml::CreateMemoryObjectStore(Factory(), *patterns))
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
        }

        std::auto_ptr<Dml::PatternFactory> patterns;
        std::auto_ptr<Dml::ObjectStore> store;
        std::auto_ptr<Dml::ObjectStoreTransaction> transaction;
        std::unique_ptr<Dml::ReportSpecification> specification;
        std::unique_ptr<Dml::ReportSpecification> counting;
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

    void Check(int code, sqlite3* db)
    {
        if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
            throw std::runtime_error(sqlite3_errmsg(db));
    }

    // A table keyed by the 16-byte object id, as the store keys its objects.
    struct SqliteFixture
    {
        SqliteFixture(std::uint32_t count, bool indexed)
        {
            Check(sqlite3_open(":memory:", &db), db);
            Check(sqlite3_exec(db, "CREATE TABLE objects(id BLOB PRIMARY KEY, grp INTEGER, score INTEGER, name TEXT)",
                      nullptr, nullptr, nullptr),
                db);
            Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
            sqlite3_stmt* insert = nullptr;
            Check(sqlite3_prepare_v2(db, "INSERT INTO objects VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr), db);
            for (const Row& row : MakeRows(count))
            {
                std::uint8_t key[16] = {};
                for (int byte = 0; byte < 4; ++byte)
                    key[byte] = static_cast<std::uint8_t>(row.id >> (8 * byte));
                sqlite3_bind_blob(insert, 1, key, sizeof key, SQLITE_TRANSIENT);
                sqlite3_bind_int(insert, 2, static_cast<int>(row.group));
                sqlite3_bind_int(insert, 3, row.score);
                sqlite3_bind_text(insert, 4, row.name.c_str(), -1, SQLITE_TRANSIENT);
                Check(sqlite3_step(insert), db);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
            Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
            if (indexed)
                Check(sqlite3_exec(db, "CREATE INDEX objects_grp_score ON objects(grp, score)", nullptr, nullptr, nullptr),
                    db);
            Check(sqlite3_prepare_v2(db,
                      "SELECT id, grp, score, name FROM objects WHERE grp = ?1 ORDER BY score LIMIT ?2", -1, &select,
                      nullptr),
                db);
            Check(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM objects WHERE grp = ?1", -1, &counting, nullptr), db);
        }
        ~SqliteFixture()
        {
            sqlite3_finalize(counting);
            sqlite3_finalize(select);
            sqlite3_close(db);
        }

        sqlite3* db = nullptr;
        sqlite3_stmt* select = nullptr;
        sqlite3_stmt* counting = nullptr;
    };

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

    void Sizes(benchmark::internal::Benchmark* benchmark)
    {
        benchmark->Arg(10000)->Arg(100000);
        if (std::getenv("VQA_BENCH_LARGE"))
            benchmark->Arg(1000000);
        benchmark->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
    }
}

BENCHMARK(BM_MemoryStoreSelect)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_SqliteSelect, PlainSqlite)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_SqliteSelect, IndexedSqlite)->Apply(Sizes);
BENCHMARK(BM_MemoryStoreCount)->Apply(Sizes);
BENCHMARK(BM_SqliteCount)->Apply(Sizes);

BENCHMARK_MAIN();
