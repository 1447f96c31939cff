// Items in their stored form: writing and reading one item (three parents,
// ten attributes) beside nlohmann::json building and reading the same
// fields; no aim was set, the bar is today's 1.4x. Reading an item with 100
// parents, no peer: at most 33x the read with 3 (today 24x). Finding one
// item by key in a memory store of 100 to 10k items through the item
// pattern, built beforehand, beside a std::map find of a key built
// beforehand. Aims: a lookup that does not scan, within 10 us at every size
// and growing from 100 to 10k items no faster than the peer (today 2.2x
// against its 3.2x); the ratio's bar is today's, at most 16x.
#include "dml/store/MemoryObjectStore.h"
#include "dml/store/ReportSpecification.h"
#include "items/ItemQueryPatterns.h"
#include "items/ItemStore.h"
#include "items/ItemUnits.h"
#include "items/ReadOnlyItem.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitUtilities.h"
#include "support/Completion.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    // Turns each char into one wide character without decoding, which is right for ASCII text such
    // as the names and keys built here.
    Common::WString Wide(const std::string& text) { return Common::WString(text.begin(), text.end()); }

    // The position in this list decides the kind of value, text at even and number at odd indexes.
    // The loops over it run to a literal 10, so adding or removing a name means changing that
    // bound in Attributes and in BM_JsonBuildAndRead.
    const char* const kAttributeNames[] = {"Path", "OperatingSystem", "VMHostName", "Uri", "HostVersion", "Memory",
        "CPUs", "State", "BackupStatus", "HasAgent"};

    // Yields five texts and five numbers: index 0, "Path", gets the text and index 3, "Uri", gets
    // 3000. The JSON benchmark fills its attributes by the same rule, so both sides carry equal
    // values.
    UnitPtr Attributes()
    {
        UnitPtr data = Factory().CreateComposite();
        for (std::uint32_t i = 0; i < 10; ++i)
        {
            UnitPtr value =
                i % 2 ? Factory().CreateValue(i * 1000U) : Factory().CreateValue(Wide("value of attribute"));
            Por::Util::AddProperty(*data, Por::PropertyName(Wide(kAttributeNames[i])), value, Factory());
        }
        return data;
    }

    std::vector<Qarn::Zel::ItemKey> Parents(std::uint32_t count)
    {
        std::vector<Qarn::Zel::ItemKey> parents;
        for (std::uint32_t i = 0; i < count; ++i)
            parents.push_back(Qarn::Zel::ItemKey(Wide("parent-" + std::to_string(i)), "vok::vm::host"));
        return parents;
    }

    std::auto_ptr<Qarn::Zel::Item> SampleItem(std::uint32_t parents)
    {
        return std::auto_ptr<Qarn::Zel::Item>(new Qarn::Zel::ReadOnlyItem(
            Qarn::Zel::ItemKey(u"5A1D3B2C-0000-4000-8000-00000000ABCD", "vok::vm::machine"), u"machine-01",
            Parents(parents), u"Machine 01", std::auto_ptr<Por::View::Unit>(Attributes().release())));
    }

    // The item is built once, outside the timed loop. Each pass pays for both conversions and for
    // freeing their results, which are locals of the loop body.
    void BM_ItemToUnitAndBack(benchmark::State& state)
    {
        const std::auto_ptr<Qarn::Zel::Item> item = SampleItem(3);
        for (auto _ : state)
        {
            const UnitPtr unit = Qarn::Zel::ItemToUnit(*item, u"", Factory());
            const std::auto_ptr<Qarn::Zel::Item> back = Qarn::Zel::UnitToItem(*unit, Factory());
            benchmark::DoNotOptimize(back.get());
        }
    }
    BENCHMARK(BM_ItemToUnitAndBack);

    // The same fields as a JSON document, read back into plain values.
    struct JsonKey
    {
        // Aggregate initialisation depends on this order, type before local id. Both are strings,
        // so a swap would still compile; ItemKey takes the two the other way round.
        std::string type;
        std::string localID;
    };

    struct JsonItem
    {
        JsonKey key;
        std::string displayedName;
        std::string pathElement;
        std::vector<JsonKey> parents;
        nlohmann::json attributes;
    };

    nlohmann::json KeyJson(const JsonKey& key)
    {
        // In nlohmann::json a braced list whose elements are all pairs starting with a string
        // becomes an object, here one with two members, not an array.
        return nlohmann::json{{"ItemType", key.type}, {"LocalID", key.localID}};
    }

    JsonKey ReadKeyJson(const nlohmann::json& value)
    {
        return JsonKey{value.at("ItemType").get<std::string>(), value.at("LocalID").get<std::string>()};
    }

    // The source fields are filled before the loop; each pass then builds a document tree from
    // them and reads it back. No JSON text is written or parsed.
    void BM_JsonBuildAndRead(benchmark::State& state)
    {
        JsonItem item;
        item.key = JsonKey{"vok::vm::machine", "5A1D3B2C-0000-4000-8000-00000000ABCD"};
        item.displayedName = "Machine 01";
        item.pathElement = "machine-01";
        for (std::uint32_t i = 0; i < 3; ++i)
            item.parents.push_back(JsonKey{"vok::vm::host", "parent-" + std::to_string(i)});
        for (std::uint32_t i = 0; i < 10; ++i)
        {
            if (i % 2)
                item.attributes[kAttributeNames[i]] = i * 1000U;
            else
                item.attributes[kAttributeNames[i]] = "value of attribute";
        }
        for (auto _ : state)
        {
            nlohmann::json document;
            document["ID"] = KeyJson(item.key);
            document["DisplayedName"] = item.displayedName;
            document["PathElement"] = item.pathElement;
            nlohmann::json parents = nlohmann::json::array();
            for (const JsonKey& parent : item.parents)
                parents.push_back(KeyJson(parent));
            // Moved, as this local array is not needed again. The attributes below are copied,
            // because each pass starts from the same item.
            document["Parents"] = std::move(parents);
            document["Attributes"] = item.attributes;
            document["FullPath"] = item.pathElement;

            JsonItem back;
            back.key = ReadKeyJson(document.at("ID"));
            back.displayedName = document.at("DisplayedName").get<std::string>();
            back.pathElement = document.at("PathElement").get<std::string>();
            for (const nlohmann::json& parent : document.at("Parents"))
                back.parents.push_back(ReadKeyJson(parent));
            back.attributes = document.at("Attributes");
            benchmark::DoNotOptimize(back.parents.data());
        }
    }
    BENCHMARK(BM_JsonBuildAndRead);

    void BM_UnitToItemWithParents(benchmark::State& state)
    {
        // The conversion to a unit happens once here, so the loop times reading alone. The sample
        // item is a temporary, gone when this statement ends.
        const UnitPtr unit =
            Qarn::Zel::ItemToUnit(*SampleItem(static_cast<std::uint32_t>(state.range(0))), u"", Factory());
        for (auto _ : state)
        {
            const std::auto_ptr<Qarn::Zel::Item> back = Qarn::Zel::UnitToItem(*unit, Factory());
            benchmark::DoNotOptimize(back.get());
        }
    }
    BENCHMARK(BM_UnitToItemWithParents)->Arg(3)->Arg(100);

    class Counter : public Dml::ObjectConsumer
    {
    public:
        void Consume(const Por::View::Unit&) override { ++found; }
        std::uint32_t found = 0;
    };

    // Stored items, their patterns and the map's keys all come from here, so both lookup
    // benchmarks search for the same keys: 7 gives the local id vm-7.
    Qarn::Zel::ItemKey KeyOf(std::uint32_t i)
    {
        return Qarn::Zel::ItemKey(Wide("vm-" + std::to_string(i)), "vok::vm::machine");
    }

    void BM_SelectItemByKeyInMemoryStore(benchmark::State& state)
    {
        const std::uint32_t count = static_cast<std::uint32_t>(state.range(0));
        // Declared before the store, which is built with a reference to it. Destruction runs in
        // reverse: the transaction goes first, then the store, then the patterns.
        const std::auto_ptr<Dml::PatternFactory> patterns = Dml::CreateUnitMatchPatternFactory();
        const std::auto_ptr<Dml::ObjectStore> store = Qarn::Zel::CreateItemObjectStore(Factory(), *patterns);
        std::auto_ptr<Dml::ObjectStoreTransaction> transaction;
        BenchSupport::Done begun;
        store->BeginTransaction(transaction, begun);
        begun.Wait();
        const std::vector<Qarn::Zel::ItemKey> parents = Parents(1);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const Qarn::Zel::ReadOnlyItem item(KeyOf(i), u"vm", parents, u"vm", std::auto_ptr<Por::View::Unit>());
            BenchSupport::Done created;
            // Creation and selection go through the same transaction, which stays open for the
            // whole run. Each create is waited for before the next one starts.
            transaction->Create(*Qarn::Zel::ItemToUnit(item, u"", Factory()),
                boost::shared_ptr<Dml::StoreModificationResult>(), created);
            created.Wait();
        }
        // Built beforehand, as the peer's keys are.
        std::vector<std::unique_ptr<const Dml::ReportSpecification>> specifications;
        for (std::uint32_t i = 0; i < count; ++i)
            specifications.emplace_back(new Dml::ReportSpecification(
                Qarn::Zel::Query::Patterns::MakeItemPattern(KeyOf(i), Factory()), Factory()));
        std::uint32_t next = 0;
        for (auto _ : state)
        {
            // A new counter each pass makes the check below speak for one selection: 0 means the
            // item was missed, 2 that the pattern matched too much.
            Counter counter;
            BenchSupport::Done selected;
            transaction->Select(*specifications[next], counter, selected);
            selected.Wait();
            if (counter.found != 1)
                state.SkipWithError("the item was not found once");
            // 7919 shares no factor with any of the sizes, so the walk reaches every index before
            // it repeats, in scattered order: with 100 items it goes 0, 19, 38, 57, 76, 95, 14.
            next = (next + 7919) % count;
        }
        state.SetComplexityN(count);
    }
    // Reported in microseconds, while BM_MapFindByKey keeps the library's default of nanoseconds.
    // Bring both to one unit for the ratio: 5 us against 500 ns is 10x.
    BENCHMARK(BM_SelectItemByKeyInMemoryStore)
        ->Arg(100)
        ->Arg(1000)
        ->Arg(3000)
        ->Arg(10000)
        ->Unit(benchmark::kMicrosecond);

    void BM_MapFindByKey(benchmark::State& state)
    {
        const std::uint32_t count = static_cast<std::uint32_t>(state.range(0));
        std::map<Qarn::Zel::ItemKey, std::uint32_t> items;
        std::vector<Qarn::Zel::ItemKey> keys;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            items[KeyOf(i)] = i;
            keys.push_back(KeyOf(i));
        }
        std::uint32_t next = 0;
        for (auto _ : state)
        {
            // A find in the balanced tree takes about 7 key comparisons among 100 items and about
            // 14 among 10000, which is the growth the store is held against.
            benchmark::DoNotOptimize(items.find(keys[next]));
            // The same stride as in the store benchmark, so both visit the keys in the same order.
            next = (next + 7919) % count;
        }
    }
    BENCHMARK(BM_MapFindByKey)->Arg(100)->Arg(1000)->Arg(3000)->Arg(10000);
}

BENCHMARK_MAIN();
