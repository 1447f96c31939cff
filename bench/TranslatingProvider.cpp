// ReportChildren of a translating item provider over a server core's post
// office: 10k children of one root, alone or among as many children of
// another root (the second argument), each turned
// from its stored unit into an item for the consumer. Beside it SQLite in
// memory selects the same children from a (parent, child) table into a
// callback that builds an equivalent struct. Both count their allocations.
// BM_ChildCopies is the deep copy of each child alone, which the selection
// makes once per reported object. Aim: BM_ReportChildren of 10k children
// among 10k others at most 5x BM_SqliteChildren's indexed query.
// BM_ResolveItem resolves one child by its key among 1k, 10k and 100k,
// beside SQLite's lookup by primary key (BM_SqliteResolve), which fills
// the whole record as the children's callback does. Aims: at most
// 10 us a resolve at 100k, and growth from 1k to 100k within 1.2x of the
// peer's (a lookup that scans the store grows a hundredfold).
#include "dml/server/ServerCore.h"
#include "dml/store/CoreStorage.h"
#include "dml/store/MemoryObjectStore.h"
#include "items/ItemQueryPatterns.h"
#include "items/ItemStore.h"
#include "items/ItemUnits.h"
#include "items/ReadOnlyItem.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitCopy.h"
#include "providers/translating/TranslatingItemProvider.h"

#include "support/Completion.h"
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using BenchSupport::Run;

    // Running count of allocations for the whole program; nothing resets it, so a benchmark takes
    // its value before and after its loop. Its constant initialisation matters: operator new can
    // run in the initialisers of other static objects, and the counter is ready by then.
    std::atomic<std::uint64_t> g_allocations{0};

    // Out of line, so that the compiler does not pair the replaced operators
    // with malloc and free itself.
    __attribute__((noinline)) void* Allocate(std::size_t size)
    {
        // Relaxed order is enough, because the total is all that is read and no other data is
        // published through the counter.
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        // malloc(0) may return null, which the operators would take for exhausted memory and turn
        // into bad_alloc. Asking for one byte keeps a zero-sized new valid.
        return std::malloc(size ? size : 1);
    }

    // Releases are not counted. A null block is fine, since free ignores it.
    __attribute__((noinline)) void Release(void* block) { std::free(block); }
}

// Counted for the whole program; the benchmarks read the difference.
void* operator new(std::size_t size)
{
    // Throwing new must not return null, so a failed malloc becomes an exception here. The attempt
    // has been counted by then.
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

// Goes straight to Allocate, so an array counts as one allocation whatever its length.
void* operator new[](std::size_t size)
{
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

// The four forms of delete must be replaced along with new: blocks come from malloc, so each form
// has to end in free.
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
// The compiler may choose the sized forms where it knows the type. The size goes unused, because
// free needs the pointer alone.
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }

namespace
{
    // The fixtures, the provider and the copies all take this one factory, so the benchmarks build
    // their units the same way.
    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    // The type half of a child's key. Both fixtures store the same type names, so the two sides
    // carry and compare texts of equal length.
    const char* const kChildType = "bench::child";
    const char* const kRootType = "bench::root";

    // Turns each byte into one character without decoding, which is right for ASCII such as
    // "machine-42" and wrong for anything beyond it.
    Common::WString Widen(const std::string& text) { return Common::WString(text.begin(), text.end()); }

    // The index makes the name unique, and both fixtures rely on that: the name is the local ID of
    // the item's key and the first half of the table's primary key.
    std::string ChildName(std::uint32_t index) { return "machine-" + std::to_string(index); }

    // Takes each item and reads what a browser shows of it.
    class ReadingConsumer : public Qarn::Zel::ItemConsumer
    {
    public:
        // The pointer comes by reference and is left in place, so ownership stays with the caller.
        // The result is false for every item, yet BM_ReportChildren expects all children to be
        // counted, so false must not end the report.
        bool Consume(std::auto_ptr<Qarn::Zel::Item>& item) override
        {
            // The values read are thrown away; DoNotOptimize stops the compiler from dropping the
            // reads along with them.
            benchmark::DoNotOptimize(Qarn::Zel::HeldKey(*item));
            benchmark::DoNotOptimize(item->PathElement().size());
            ++count;
            return false;
        }
        std::uint32_t count = 0;
    };

    // Children of the first root, then the others of a second one.
    struct CoreFixture
    {
        // Registers children + others items in all. The initialisers depend on one another: the
        // store takes the patterns, and the storage takes the store.
        CoreFixture(std::uint32_t children, std::uint32_t others)
            : patterns(Dml::CreateUnitMatchPatternFactory()),
              store(Qarn::Zel::CreateItemObjectStore(Factory(), *patterns)),
              storage(*store, Factory()),
              root(u"root-1", kRootType)
        {
            // The core comes after the storage it works on, and the office and editor come from
            // the core.
            core = Dml::CreateServerCore(*patterns, Factory(), storage);
            office = core->CreatePostOffice();
            editor = core->CreateObjectEditor();
            const Qarn::Zel::ItemKey other(u"root-2", kRootType);
            // Indexes below children go under root-1, the rest under root-2. With 10000 and 10000,
            // machine-9999 is the last child of root-1 and machine-10000 the first of root-2. The
            // roots are never registered; they exist only as parent keys.
            for (std::uint32_t index = 0; index < children + others; ++index)
            {
                const Common::WString name = Widen(ChildName(index));
                // The one name serves as local ID and as both texts of the item, as the SQLite
                // insert stores ?3 in three columns. The empty pointer at the end gives the item
                // no further unit.
                const Qarn::Zel::ReadOnlyItem item(Qarn::Zel::ItemKey(name, kChildType), name,
                    std::vector<Qarn::Zel::ItemKey>{index < children ? root : other}, name,
                    std::auto_ptr<Por::View::Unit>());
                const std::auto_ptr<Por::Construction::Unit> unit =
                    Qarn::Zel::ItemToUnit(item, Common::WString(), Factory());
                // The unit dies at the end of this pass, so Register must have finished with it
                // when Run returns.
                Run([&](Async::ActionHandler& h) { return editor->Register(*unit, h); });
            }
        }

        // What was made from the core goes before the core, and the core goes before the storage,
        // store and patterns it was given, which are destroyed after this body.
        ~CoreFixture()
        {
            editor.reset();
            office.reset();
            core.reset();
        }

        // Members are built in this order and the constructor's initialisers depend on it:
        // patterns before store, store before storage. Moving a declaration would hand an unbuilt
        // object to the next one.
        std::auto_ptr<Dml::PatternFactory> patterns;
        std::auto_ptr<Dml::ObjectStore> store;
        Dml::CoreStorageProvider storage;
        std::auto_ptr<Dml::ServerCore> core;
        std::auto_ptr<Dml::PostOffice> office;
        std::auto_ptr<Dml::ObjectRegistry> editor;
        // The parent key that the selections ask for; it equals the one given to the first group
        // of children.
        Qarn::Zel::ItemKey root;
    };

    // Both numbers are totals over all iterations, so the counter is an average: 600000
    // allocations over 20 passes of 10000 children give 3 an item. With no items it is 0 rather
    // than a division by zero.
    void Report(benchmark::State& state, std::uint64_t allocations, std::uint64_t items)
    {
        state.SetItemsProcessed(static_cast<std::int64_t>(items));
        state.counters["allocs/item"] = items ? static_cast<double>(allocations) / static_cast<double>(items) : 0.0;
    }

    // The first argument is the number of children to be found, the second the number under the
    // other root that the selection has to leave out.
    void BM_ReportChildren(benchmark::State& state)
    {
        const std::uint32_t children = static_cast<std::uint32_t>(state.range(0));
        CoreFixture f(children, static_cast<std::uint32_t>(state.range(1)));
        const Qarn::Pvk::TranslatingItemProvider provider(f.office.get(), &Factory());
        // An empty pointer: the provider is asked for the children with no query to narrow them.
        const boost::shared_ptr<const Por::View::Unit> query;
        std::uint64_t items = 0;
        // Taken after the fixture is built; otherwise the registration of all the items would
        // count as part of the report.
        const std::uint64_t before = g_allocations.load();
        for (auto _ : state)
        {
            ReadingConsumer consumer;
            Run([&](Async::ActionHandler& h) { return provider.ReportChildren(f.root, query, consumer, h); });
            // Checks both directions: a lower count means lost children, a higher one that
            // children of root-2 came through. The time of such a run would be meaningless, so it
            // is marked as failed.
            if (consumer.count != children)
                state.SkipWithError("wrong number of children");
            items += consumer.count;
        }
        Report(state, g_allocations.load() - before, items);
    }

    // Touches just the address of each unit, so the time measured is that of the selection and its
    // delivery, not of reading fields.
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

    // The same selection read straight from the post office: what the
    // provider adds is the conversion into items.
    void BM_CoreChildrenSelection(benchmark::State& state)
    {
        const std::uint32_t children = static_cast<std::uint32_t>(state.range(0));
        CoreFixture f(children, static_cast<std::uint32_t>(state.range(1)));
        // Made once, ahead of the loop and of the first counter reading, so building the pattern
        // appears in neither the time nor the allocations.
        const Dml::ViewSpec spec = Qarn::Zel::Query::Patterns::MakeChildrenPattern(f.root, Factory());
        std::uint64_t items = 0;
        const std::uint64_t before = g_allocations.load();
        for (auto _ : state)
        {
            CountingReader reader;
            Run([&](Async::ActionHandler& h) { return f.office->Report(spec, reader, h); });
            if (reader.count != children)
                state.SkipWithError("wrong number of children");
            items += reader.count;
        }
        Report(state, g_allocations.load() - before, items);
    }

    // The one deep copy per reported child that the selection hands on, made
    // and released with nothing around it: the floor of the core's selection.
    void BM_ChildCopies(benchmark::State& state)
    {
        // The units are built as in CoreFixture but without a core, so that the copies are of the
        // same shape as the stored children.
        const std::uint32_t children = static_cast<std::uint32_t>(state.range(0));
        const Qarn::Zel::ItemKey root(u"root-1", kRootType);
        std::vector<boost::shared_ptr<Por::Construction::Unit>> units;
        for (std::uint32_t index = 0; index < children; ++index)
        {
            const Common::WString name = Widen(ChildName(index));
            const Qarn::Zel::ReadOnlyItem item(Qarn::Zel::ItemKey(name, kChildType), name,
                std::vector<Qarn::Zel::ItemKey>{root}, name, std::auto_ptr<Por::View::Unit>());
            // release() moves ownership from the temporary auto_ptr to the shared_ptr; without it
            // both would delete the unit.
            units.push_back(boost::shared_ptr<Por::Construction::Unit>(
                Qarn::Zel::ItemToUnit(item, Common::WString(), Factory()).release()));
        }
        std::uint64_t items = 0;
        const std::uint64_t before = g_allocations.load();
        for (auto _ : state)
        {
            std::vector<boost::shared_ptr<const Por::View::Unit>> copies;
            // Reserving holds the vector to one allocation a pass, which at 10000 units adds
            // 0.0001 to the count per item. Growing step by step would add more, and moves
            // besides.
            copies.reserve(units.size());
            for (const boost::shared_ptr<Por::Construction::Unit>& unit : units)
                copies.push_back(Por::Util::CopyUnitShared(*unit, Factory()));
            benchmark::DoNotOptimize(copies.data());
            items += copies.size();
        }
        Report(state, g_allocations.load() - before, items);
    }

    void BM_ResolveItem(benchmark::State& state)
    {
        const std::uint32_t children = static_cast<std::uint32_t>(state.range(0));
        // No children of another root here: the store grows through the children alone.
        CoreFixture f(children, 0);
        const Qarn::Pvk::TranslatingItemProvider provider(f.office.get(), &Factory());
        const boost::shared_ptr<const Por::View::Unit> query;
        std::uint32_t index = 0;
        for (auto _ : state)
        {
            const Common::WString name = Widen(ChildName(index));
            // 7919 has no factor in common with 1000, 10000 or 100000, so every child comes up
            // once before one repeats, and successive keys lie far apart. At 1000 children the
            // indexes run 0, 919, 838. BM_SqliteResolve walks the same sequence.
            index = (index + 7919) % children;
            ReadingConsumer consumer;
            Run([&](Async::ActionHandler& h) {
                return provider.ResolveItem(Qarn::Zel::ItemKey(name, kChildType), query, consumer, h);
            });
            // A key must give exactly one item: 0 means it was not found, 2 or more that it
            // matched too much.
            if (consumer.count != 1)
                state.SkipWithError("the item was not resolved");
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }

    // Accepts ROW and DONE beside OK because it also judges the results of sqlite3_step. The
    // message belongs to the connection's latest failure, so check a call before making the next
    // one.
    void Check(int code, sqlite3* db)
    {
        if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
            throw std::runtime_error(sqlite3_errmsg(db));
    }

    // What the consumer gets, built from a row.
    struct ChildRecord
    {
        // The same two parts that an ItemKey is built from: a wide local ID and a narrow type
        // name.
        struct Key
        {
            Common::WString localID;
            std::string type;
        };
        Key key;
        Common::WString pathElement;
        Common::WString displayedName;
        // A vector although a row has one parent, so that the record pays for the same kind of
        // container as the item does.
        std::vector<Key> parents;
    };

    Common::WString ColumnText(sqlite3_stmt* statement, int column)
    {
        // Ask for the text first: that call may convert the value, and the byte count then belongs
        // to the converted form. The pointer holds only until the statement moves on, hence the
        // copy. Like Widen, this makes one character of each byte.
        const unsigned char* text = sqlite3_column_text(statement, column);
        const int bytes = sqlite3_column_bytes(statement, column);
        return Common::WString(text, text + bytes);
    }

    // Every field of the record from a row of (parent, parent_type, child,
    // child_type, path_element, displayed), as the item's fields are built
    // from its stored unit.
    std::auto_ptr<ChildRecord> ReadRecord(sqlite3_stmt* statement)
    {
        std::auto_ptr<ChildRecord> record(new ChildRecord);
        // Columns are read by position, so both SELECT statements must list the same six in the
        // same order. The type columns must not be NULL, since std::string is built from their
        // pointer; the insert binds a text for each.
        record->parents.push_back(ChildRecord::Key{
            ColumnText(statement, 0), reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))});
        record->key.localID = ColumnText(statement, 2);
        record->key.type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
        record->pathElement = ColumnText(statement, 4);
        record->displayedName = ColumnText(statement, 5);
        return record;
    }

    struct SqliteFixture
    {
        SqliteFixture(std::uint32_t children, std::uint32_t others)
        {
            Check(sqlite3_open(":memory:", &db), db);
            // The primary key gives BM_SqliteResolve its index on (child, child_type), and makes a
            // repeated name fail on insert.
            Check(sqlite3_exec(db,
                      "CREATE TABLE items(parent TEXT, parent_type TEXT, child TEXT, child_type TEXT, "
                      "path_element TEXT, displayed TEXT, PRIMARY KEY(child, child_type))",
                      nullptr, nullptr, nullptr),
                db);
            // One transaction around all the inserts; otherwise each would be committed on its own
            // and the setup would take far longer.
            Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
            sqlite3_stmt* insert = nullptr;
            // ?3 fills child, path_element and displayed, so four bindings are enough for six
            // columns.
            Check(sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?1, ?2, ?3, ?4, ?3, ?3)", -1, &insert, nullptr), db);
            for (std::uint32_t index = 0; index < children + others; ++index)
            {
                const std::string name = ChildName(index);
                sqlite3_bind_text(insert, 1, index < children ? "root-1" : "root-2", -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 2, kRootType, -1, SQLITE_STATIC);
                // The binding outlives name, which ends with this pass, so SQLite has to take its
                // own copy. The literals and type names around it last as long as the program and
                // can stay static.
                sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 4, kChildType, -1, SQLITE_STATIC);
                Check(sqlite3_step(insert), db);
                // A statement that has been stepped must be reset before it takes new bindings.
                // The reset keeps the old ones, and the next pass overwrites them.
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
            Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
            // Created after the rows are in, so it is built in one go instead of being updated on
            // each insert. It lets the selection reach the children of one parent without scanning
            // those of the other.
            Check(
                sqlite3_exec(db, "CREATE INDEX items_parent ON items(parent, parent_type)", nullptr, nullptr, nullptr),
                db);
            // Prepared once and reused by SelectChildren, which keeps the parsing of the SQL out
            // of the timed loops.
            Check(sqlite3_prepare_v2(db,
                      "SELECT parent, parent_type, child, child_type, path_element, displayed FROM items "
                      "WHERE parent = ?1 AND parent_type = ?2",
                      -1, &select, nullptr),
                db);
        }

        ~SqliteFixture()
        {
            // Finalise before closing: sqlite3_close refuses and leaves the connection open while
            // a statement remains.
            sqlite3_finalize(select);
            sqlite3_close(db);
        }

        template <class Callback>
        void SelectChildren(const char* parent, const char* parentType, Callback& callback)
        {
            // Bound without a copy, so the caller's strings must stay valid while the statement
            // uses them; the benchmark passes a literal and a constant.
            sqlite3_bind_text(select, 1, parent, -1, SQLITE_STATIC);
            sqlite3_bind_text(select, 2, parentType, -1, SQLITE_STATIC);
            int code;
            // The loop ends on DONE or on an error, and the Check after it throws on the error.
            // The callback gets the record by reference and may take it; otherwise it is freed at
            // the end of the pass.
            while ((code = sqlite3_step(select)) == SQLITE_ROW)
            {
                std::auto_ptr<ChildRecord> record = ReadRecord(select);
                callback(record);
            }
            Check(code, db);
            // Readies the statement for the bindings of the next call; without it the next
            // sqlite3_bind_text would be refused.
            sqlite3_reset(select);
        }

        sqlite3* db = nullptr;
        sqlite3_stmt* select = nullptr;
    };

    void BM_SqliteResolve(benchmark::State& state)
    {
        const std::uint32_t children = static_cast<std::uint32_t>(state.range(0));
        SqliteFixture f(children, 0);
        sqlite3_stmt* lookup = nullptr;
        Check(sqlite3_prepare_v2(f.db,
                  "SELECT parent, parent_type, child, child_type, path_element, displayed FROM items "
                  "WHERE child = ?1 AND child_type = ?2",
                  -1, &lookup, nullptr),
            f.db);
        std::uint32_t index = 0;
        for (auto _ : state)
        {
            const std::string name = ChildName(index);
            index = (index + 7919) % children;
            // No copy is needed here: name lives to the end of the pass, past the last step and
            // the reset, and the next pass binds anew before it steps.
            sqlite3_bind_text(lookup, 1, name.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(lookup, 2, kChildType, -1, SQLITE_STATIC);
            std::uint32_t count = 0;
            // A failing step ends the loop as the end of the rows does; if it fails before any
            // row, count stays 0 and the check below reports it.
            while (sqlite3_step(lookup) == SQLITE_ROW)
            {
                const std::auto_ptr<ChildRecord> record = ReadRecord(lookup);
                benchmark::DoNotOptimize(&record->key);
                benchmark::DoNotOptimize(record->pathElement.size());
                ++count;
            }
            sqlite3_reset(lookup);
            if (count != 1)
                state.SkipWithError("wrong number of rows");
        }
        // Must come before the fixture goes out of scope, because its destructor closes the
        // connection this statement belongs to.
        sqlite3_finalize(lookup);
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }

    void BM_SqliteChildren(benchmark::State& state)
    {
        const std::uint32_t children = static_cast<std::uint32_t>(state.range(0));
        SqliteFixture f(children, static_cast<std::uint32_t>(state.range(1)));
        std::uint64_t items = 0;
        const std::uint64_t before = g_allocations.load();
        for (auto _ : state)
        {
            std::uint32_t count = 0;
            // Reads the same two things as ReadingConsumer, the key and the size of the path
            // element, and leaves the record to SelectChildren to free.
            auto callback = [&count](std::auto_ptr<ChildRecord>& record) {
                benchmark::DoNotOptimize(&record->key);
                benchmark::DoNotOptimize(record->pathElement.size());
                ++count;
            };
            f.SelectChildren("root-1", kRootType, callback);
            if (count != children)
                state.SkipWithError("wrong number of rows");
            items += count;
        }
        Report(state, g_allocations.load() - before, items);
    }
}

// The pairs are children and others: the second run doubles the store while the answer stays at
// 10000, so the gap between the two is the cost of the unrelated items.
BENCHMARK(BM_ReportChildren)->Args({10000, 0})->Args({10000, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreChildrenSelection)->Args({10000, 0})->Args({10000, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChildCopies)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteChildren)->Args({10000, 0})->Args({10000, 10000})->Unit(benchmark::kMillisecond);

// The sizes must stay free of the factor 7919, or the index step would keep returning to a few
// children.
BENCHMARK(BM_ResolveItem)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteResolve)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
