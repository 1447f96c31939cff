// RemoveOutdated of half of n items (every other one at the older version),
// each a child of one root and, for every fourth, the parent of the next:
// the notifier's generator, whose cascade visits only the entries listing
// the removed key, beside the same bookkeeping over a boost::multi_index
// container with an ordered ID index, a version index and a parent ->
// children index, once without writes and once making the same writes as
// the generator one at a time, and beside those writes built and started
// without any bookkeeping: one at a time (BM_WritesAlone) and all built
// first into one composite that then runs (BM_WritesBatched), as the
// notifier has to. The writes go to a registry that completes at once.
// Aim, at 1k and at 10k items: the bookkeeping beyond the writes
// (BM_GeneratorRemoveOutdated minus BM_WritesAlone) at most 3x the peer's
// (BM_MultiIndexRemoveOutdatedWithWrites minus BM_WritesAlone), medians
// of one run. BM_MultiIndexRemoveOutdated is the peer's bookkeeping with
// no writes at all.
// Also the time one Notify holds the generator's lock, which covers its
// whole run; no peer: not to grow from 1k to 10k items beyond noise.
#include "items/ReadOnlyItem.h"
#include "por/InMemoryUnitFactory.h"
#include "updates/ObjectWriter.h"
#include "updates/ObjectWriterCommands.h"
#include "updates/UpdateNotifier.h"
#include "updates/UpdateRecords.h"

#include <benchmark/benchmark.h>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using Qarn::Zel::ItemKey;

    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    class ImmediateRegistry : public Dml::ObjectRegistry
    {
    public:
        boost::shared_ptr<Async::Job> Register(const Por::View::Unit&, Async::ActionHandler& handler) override
        {
            return Done(handler);
        }
        boost::shared_ptr<Async::Job> Update(
            const Por::View::Unit&, const Por::View::Unit&, Async::ActionHandler& handler) override
        {
            return Done(handler);
        }
        boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit&, Async::ActionHandler& handler) override
        {
            return Done(handler);
        }

    private:
        static boost::shared_ptr<Async::Job> Done(Async::ActionHandler& handler)
        {
            handler.Complete(Common::Error());
            return boost::shared_ptr<Async::Job>();
        }
    };

    const ItemKey kRoot(u"root", "vok::t");

    Common::Guid ItemID(std::uint32_t n)
    {
        Common::Guid id = {};
        id.Data1 = n;
        return id;
    }

    ItemKey KeyOf(std::uint32_t n)
    {
        const std::string digits = std::to_string(n);
        return ItemKey(Common::WString(u"item") + Common::WString(digits.begin(), digits.end()), "vok::t");
    }

    std::vector<ItemKey> ParentsOf(std::uint32_t n)
    {
        std::vector<ItemKey> parents{kRoot};
        if (n % 4U == 1U)
            parents.push_back(KeyOf(n - 1U));
        return parents;
    }

    std::auto_ptr<Qarn::Zel::Item> MakeItem(std::uint32_t n, const Common::WString& path)
    {
        return std::auto_ptr<Qarn::Zel::Item>(
            new Qarn::Zel::ReadOnlyItem(KeyOf(n), path, ParentsOf(n), u"shown", std::auto_ptr<Por::View::Unit>()));
    }

    void Feed(Qarn::Pvk::VersionedUpdateNotifier& notifier, std::uint32_t n)
    {
        for (std::uint32_t i = 0; i < n; ++i)
        {
            std::auto_ptr<Qarn::Zel::Item> item = MakeItem(i, u"p");
            const Qarn::Pvk::RewriteItem record(ItemID(i), item, Factory());
            notifier.Notify(record, i % 2U == 0U ? 1U : 2U);
        }
    }

    void BM_GeneratorRemoveOutdated(benchmark::State& state)
    {
        const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
        ImmediateRegistry registry;
        Qarn::Pvk::ObjectWriter writer(registry, Factory());
        for (auto _ : state)
        {
            state.PauseTiming();
            std::auto_ptr<Qarn::Pvk::DmlBasedUpdateNotifier> notifier(
                new Qarn::Pvk::DmlBasedUpdateNotifier(writer, Factory()));
            Feed(*notifier, n);
            state.ResumeTiming();
            static_cast<Qarn::Pvk::VersionedUpdateNotifier&>(*notifier).RemoveOutdated(2U);
            state.PauseTiming();
            notifier.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * (n / 2U));
    }
    // Few runs: each feeds the whole set first.
    BENCHMARK(BM_GeneratorRemoveOutdated)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

    namespace Cmd = Qarn::Pvk::ObjectWriterCmd;

    // The writes that RemoveOutdated makes, built and started alone: an
    // unregister for every removed item, an update for every child of one.
    // Batched, they are all built into one composite first and then run
    // once, as the notifier has to (its commands are decided under its
    // lock and started after it).
    void Writes(benchmark::State& state, bool batched)
    {
        const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
        ImmediateRegistry registry;
        Qarn::Pvk::ObjectWriter writer(registry, Factory());
        std::vector<boost::shared_ptr<Qarn::Zel::Item>> children;
        std::vector<boost::shared_ptr<Qarn::Zel::Item>> orphans;
        for (std::uint32_t i = 1U; i < n; i += 4U)
        {
            children.push_back(boost::shared_ptr<Qarn::Zel::Item>(MakeItem(i, u"p")));
            orphans.push_back(boost::shared_ptr<Qarn::Zel::Item>(
                new Qarn::Zel::ReadOnlyItem(KeyOf(i), u"p", {kRoot}, u"shown", std::auto_ptr<Por::View::Unit>())));
        }
        typedef std::auto_ptr<Qarn::Pvk::ObjectWriterCommand> CommandPtr;
        for (auto _ : state)
        {
            Cmd::CompositeCommand all;
            const auto write = [&all, &writer, batched](CommandPtr command) {
                if (batched)
                    all.Add(command);
                else
                    command->Execute(writer);
            };
            std::size_t child = 0;
            for (std::uint32_t i = 0; i < n; i += 2U)
            {
                if (i % 4U == 0U && child < children.size())
                {
                    write(CommandPtr(new Cmd::Update(*children[child], *orphans[child], Factory())));
                    ++child;
                }
                write(CommandPtr(new Cmd::Unregister(KeyOf(i), Factory())));
            }
            all.ExecuteOnce(writer);
        }
        state.SetItemsProcessed(state.iterations() * (n / 2U));
    }

    void BM_WritesAlone(benchmark::State& state) { Writes(state, false); }
    BENCHMARK(BM_WritesAlone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

    void BM_WritesBatched(benchmark::State& state) { Writes(state, true); }
    BENCHMARK(BM_WritesBatched)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

    // The same bookkeeping with indexes: the entries by ID and by version,
    // and every (parent, child) pair by parent.
    struct Entry
    {
        std::uint32_t id;
        std::uint32_t version;
        ItemKey key;
        std::vector<ItemKey> parents;
        // For the writes.
        boost::shared_ptr<const Qarn::Zel::Item> item;
    };

    struct Link
    {
        ItemKey parent;
        std::uint32_t child;
    };

    struct ById
    {
    };
    struct ByVersion
    {
    };

    namespace mi = boost::multi_index;

    typedef mi::multi_index_container<Entry,
        mi::indexed_by<mi::ordered_unique<mi::tag<ById>, mi::member<Entry, std::uint32_t, &Entry::id>>,
            mi::ordered_non_unique<mi::tag<ByVersion>, mi::member<Entry, std::uint32_t, &Entry::version>>>>
        Entries;
    typedef mi::multi_index_container<Link,
        mi::indexed_by<mi::ordered_non_unique<mi::member<Link, ItemKey, &Link::parent>>>>
        Links;

    // With writes, each changed child gets its new item and the update
    // from the old one, and every removed item its unregister, started on
    // the same writer as the generator's.
    void MultiIndexRemoveOutdated(benchmark::State& state, bool writes)
    {
        const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
        ImmediateRegistry registry;
        Qarn::Pvk::ObjectWriter writer(registry, Factory());
        for (auto _ : state)
        {
            state.PauseTiming();
            Entries entries;
            Links links;
            for (std::uint32_t i = 0; i < n; ++i)
            {
                Entry entry{i, i % 2U == 0U ? 1U : 2U, KeyOf(i), ParentsOf(i), {}};
                if (writes)
                    entry.item.reset(MakeItem(i, u"p").release());
                entries.insert(entry);
                for (const ItemKey& parent : ParentsOf(i))
                    links.insert(Link{parent, i});
            }
            std::size_t written = 0;
            state.ResumeTiming();
            auto& byVersion = entries.get<ByVersion>();
            auto& byId = entries.get<ById>();
            while (!byVersion.empty() && byVersion.begin()->version < 2U)
            {
                const ItemKey key = byVersion.begin()->key;
                const auto children = links.equal_range(key);
                for (auto link = children.first; link != children.second; ++link)
                {
                    const auto child = byId.find(link->child);
                    if (child == byId.end())
                        continue;
                    byId.modify(child, [&key, &writer, writes](Entry& entry) {
                        entry.parents.erase(
                            std::remove(entry.parents.begin(), entry.parents.end(), key), entry.parents.end());
                        if (!writes)
                            return;
                        const boost::shared_ptr<const Qarn::Zel::Item> item(
                            new Qarn::Zel::ReadOnlyItem(entry.key, entry.item->PathElement(), entry.parents,
                                entry.item->DisplayedName(), std::auto_ptr<Por::View::Unit>()));
                        Cmd::Update(*entry.item, *item, Factory()).Execute(writer);
                        entry.item = item;
                    });
                    ++written;
                }
                links.erase(children.first, children.second);
                if (writes)
                    Cmd::Unregister(key, Factory()).Execute(writer);
                byVersion.erase(byVersion.begin());
                ++written;
            }
            benchmark::DoNotOptimize(written);
            state.PauseTiming();
            entries.clear();
            links.clear();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * (n / 2U));
    }

    void BM_MultiIndexRemoveOutdated(benchmark::State& state) { MultiIndexRemoveOutdated(state, false); }
    BENCHMARK(BM_MultiIndexRemoveOutdated)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

    void BM_MultiIndexRemoveOutdatedWithWrites(benchmark::State& state) { MultiIndexRemoveOutdated(state, true); }
    BENCHMARK(BM_MultiIndexRemoveOutdatedWithWrites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

    // One Notify that changes an item among n: the whole call holds the lock.
    void BM_NotifyLockHold(benchmark::State& state)
    {
        const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
        ImmediateRegistry registry;
        Qarn::Pvk::ObjectWriter writer(registry, Factory());
        Qarn::Pvk::DmlBasedUpdateNotifier notifier(writer, Factory());
        Feed(notifier, n);
        std::uint32_t i = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            std::auto_ptr<Qarn::Zel::Item> item = MakeItem(i % n, (i / n) % 2U == 0U ? u"q" : u"p");
            const Qarn::Pvk::RewriteItem record(ItemID(i % n), item, Factory());
            state.ResumeTiming();
            static_cast<Qarn::Pvk::VersionedUpdateNotifier&>(notifier).Notify(record, 2U);
            ++i;
        }
    }
    BENCHMARK(BM_NotifyLockHold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
