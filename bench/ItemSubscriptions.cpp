// The update reading of a translating item subscription over a server
// core's post office: 10k children of one root, each changed once, read as
// whole items (the cache merges each diff and keeps a copy). Beside it the
// same 10k notifications read straight from the post office, the memory an
// object cache holds per item, and the hashing of one item key object
// (canonical form and MD5) beside OpenSSL's MD5 over the same bytes
// assembled in advance.
#include "dml/server/ServerCore.h"
#include "dml/store/CoreStorage.h"
#include "dml/store/MemoryObjectStore.h"
#include "dml/store/ObjectIdentity.h"
#include "items/ItemQueryPatterns.h"
#include "items/ItemStore.h"
#include "items/ItemUnits.h"
#include "items/ItemUpdates.h"
#include "items/ObjectUnitCache.h"
#include "items/ReadOnlyItem.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitCopy.h"
#include "por/UnitWalker.h"
#include "por/ops/UnitDiff.h"
#include "providers/translating/TranslatingItemProvider.h"
#include "serialization/BinaryDataProvider.h"
#include "serialization/UnitHash.h"

#include "support/Completion.h"
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/md5.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using BenchSupport::Run;

    // Bytes held by live blocks, as the allocator sizes them.
    std::atomic<std::int64_t> g_liveBytes{0};

    __attribute__((noinline)) void* Allocate(std::size_t size)
    {
        void* block = std::malloc(size ? size : 1);
        if (block)
            g_liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
        return block;
    }

    __attribute__((noinline)) void Release(void* block)
    {
        if (block)
            g_liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
        std::free(block);
    }
}

void* operator new(std::size_t size)
{
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }

namespace
{
    typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    const std::uint32_t kItems = 10000;
    const char* const kChildType = "bench::child";

    Common::WString Widen(const std::string& text) { return Common::WString(text.begin(), text.end()); }

    Qarn::Zel::ItemKey ChildKey(std::uint32_t index)
    {
        return Qarn::Zel::ItemKey(Widen("machine-" + std::to_string(index)), kChildType);
    }

    SharedUnit ChildUnit(std::uint32_t index, const Qarn::Zel::ItemKey& root, const char* shown)
    {
        const Qarn::Zel::ItemKey key = ChildKey(index);
        const Qarn::Zel::ReadOnlyItem item(key, Widen("machine-" + std::to_string(index)),
            std::vector<Qarn::Zel::ItemKey>{root}, Widen(shown), std::auto_ptr<Por::View::Unit>());
        return SharedUnit(Qarn::Zel::ItemToUnit(item, Common::WString(), Factory()).release());
    }

    class CountingConsumer : public Qarn::Zel::ItemConsumer
    {
    public:
        bool Consume(std::auto_ptr<Qarn::Zel::Item>&) override { return false; }
    };

    // Reads what a browser shows of each changed item.
    class CountingUpdates : public Qarn::Zel::ItemUpdateConsumer
    {
    public:
        void ItemAppeared(std::auto_ptr<Qarn::Zel::Item>&) override {}
        void ItemChanged(std::auto_ptr<Qarn::Zel::Item>& item) override
        {
            benchmark::DoNotOptimize(item->DisplayedName().size());
            ++count;
        }
        void ItemDisappeared(const std::pair<Qarn::Zel::ItemKey, Qarn::Zel::ItemName>&) override {}
        std::uint32_t count = 0;
    };

    class CountingReader : public Dml::SubscriptionReader
    {
    public:
        void Appeared(const Por::View::Unit&) override {}
        void Changed(const Por::View::Unit& key, const Por::View::Unit& diff) override
        {
            benchmark::DoNotOptimize(&key);
            benchmark::DoNotOptimize(&diff);
            ++count;
        }
        void Disappeared(const Por::View::Unit&) override {}
        std::uint32_t count = 0;
    };

    class IgnoringReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit&) override {}
    };

    // 10k children of one root, and for each a key and the patches that
    // turn its displayed name from "one" to "two" and back.
    struct CoreFixture
    {
        CoreFixture()
            : patterns(Dml::CreateUnitMatchPatternFactory()),
              store(Qarn::Zel::CreateItemObjectStore(Factory(), *patterns)),
              storage(*store, Factory()),
              root(u"root-1", "bench::root"),
              forth(true)
        {
            core = Dml::CreateServerCore(*patterns, Factory(), storage);
            office = core->CreatePostOffice();
            editor = core->CreateObjectEditor();
            for (std::uint32_t index = 0; index < kItems; ++index)
            {
                const SharedUnit one = ChildUnit(index, root, "one");
                const SharedUnit two = ChildUnit(index, root, "two");
                Run([&](Async::ActionHandler& h) { return editor->Register(*one, h); });
                keys.push_back(SharedUnit(Qarn::Zel::SerializeItemKey(ChildKey(index), Factory()).release()));
                toTwo.push_back(SharedUnit(Por::Util::MakePackedDiff(*one, *two, Factory()).release()));
                toOne.push_back(SharedUnit(Por::Util::MakePackedDiff(*two, *one, Factory()).release()));
            }
        }

        ~CoreFixture()
        {
            editor.reset();
            office.reset();
            core.reset();
        }

        // Every child changed once.
        void ChangeAll()
        {
            const std::vector<SharedUnit>& patches = forth ? toTwo : toOne;
            for (std::uint32_t index = 0; index < kItems; ++index)
                Run([&](Async::ActionHandler& h) { return editor->Update(*keys[index], *patches[index], h); });
            forth = !forth;
        }

        std::auto_ptr<Dml::PatternFactory> patterns;
        std::auto_ptr<Dml::ObjectStore> store;
        Dml::CoreStorageProvider storage;
        std::auto_ptr<Dml::ServerCore> core;
        std::auto_ptr<Dml::PostOffice> office;
        std::auto_ptr<Dml::ObjectRegistry> editor;
        Qarn::Zel::ItemKey root;
        std::vector<SharedUnit> keys;
        std::vector<SharedUnit> toTwo;
        std::vector<SharedUnit> toOne;
        bool forth;
    };

    CoreFixture& Fixture()
    {
        static CoreFixture fixture;
        return fixture;
    }

    void BM_ReadUpdatesOfChangedItems(benchmark::State& state)
    {
        CoreFixture& f = Fixture();
        const Qarn::Pvk::TranslatingItemProvider provider(f.office.get(), &Factory());
        std::uint64_t notifications = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            CountingConsumer current;
            std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> subscription;
            Run([&](Async::ActionHandler& h) {
                return provider.SubscribeOnChildren(f.root, SharedUnit(), current, subscription, h);
            });
            f.ChangeAll();
            state.ResumeTiming();

            CountingUpdates updates;
            Run([&](Async::ActionHandler& h) { return subscription->ReadUpdates(updates, h); });
            if (updates.count != kItems)
                state.SkipWithError("wrong number of changes");
            notifications += updates.count;

            state.PauseTiming();
            subscription.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(notifications));
    }

    // What the post office itself costs: key objects and packed diffs.
    void BM_ReadNotificationsFromThePostOffice(benchmark::State& state)
    {
        CoreFixture& f = Fixture();
        const Dml::ViewSpec spec = Qarn::Zel::Query::Patterns::MakeChildrenPattern(f.root, Factory());
        std::uint64_t notifications = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            IgnoringReader current;
            std::auto_ptr<Dml::Subscription> subscription;
            Run([&](Async::ActionHandler& h) { return f.office->Subscribe(spec, current, subscription, h); });
            f.ChangeAll();
            state.ResumeTiming();

            CountingReader reader;
            Run([&](Async::ActionHandler& h) { return subscription->Read(reader, h); });
            if (reader.count != kItems)
                state.SkipWithError("wrong number of changes");
            notifications += reader.count;

            state.PauseTiming();
            subscription.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(notifications));
    }

    // The live bytes of a cache of 10k stored children, per item, before
    // and after one change of each (the cache keeps the merged copy).
    void BM_CacheMemoryPerItem(benchmark::State& state)
    {
        std::vector<SharedUnit> units;
        std::vector<SharedUnit> patches;
        std::vector<Common::Guid> ids;
        const Qarn::Zel::ItemKey root(u"root-1", "bench::root");
        for (std::uint32_t index = 0; index < kItems; ++index)
        {
            units.push_back(ChildUnit(index, root, "one"));
            patches.push_back(SharedUnit(
                Por::Util::MakePackedDiff(*units.back(), *ChildUnit(index, root, "two"), Factory()).release()));
            ids.push_back(Dml::GetObjectID(*units.back()));
        }
        double stored = 0;
        double changed = 0;
        // On a thread of its own, so that the cache reuses no memory the
        // setup left free and every byte it holds is counted.
        for (auto _ : state)
            std::thread([&] {
                const std::int64_t before = g_liveBytes.load();
                Qarn::Zel::ObjectUnitCache cache;
                for (const SharedUnit& unit : units)
                    cache.Store(SharedUnit(Por::Util::CopyUnit(*unit, Factory()).release()));
                stored = static_cast<double>(g_liveBytes.load() - before) / kItems;
                for (std::uint32_t index = 0; index < kItems; ++index)
                    benchmark::DoNotOptimize(cache.ApplyUpdate(ids[index], *patches[index], Factory()).get());
                changed = static_cast<double>(g_liveBytes.load() - before) / kItems;
            }).join();
        state.counters["bytes/item"] = stored;
        state.counters["bytes/item changed"] = changed;
    }

    class CollectingConsumer : public Por::Util::BinaryDataConsumer
    {
    public:
        void Consume(const void* data, std::uint32_t length) override
        {
            const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
            collected.insert(collected.end(), bytes, bytes + length);
        }

        std::vector<std::uint8_t> collected;
    };

    // The key object the notifications carry for a stored child.
    SharedUnit KeyObject() { return SharedUnit(Qarn::Zel::SerializeItemKey(ChildKey(4711), Factory()).release()); }

    // The unit hash of a key object (walk, canonical bytes, MD5) beside
    // OpenSSL's MD5 of the same canonical bytes, made once beforehand. Aim:
    // at most 1.5x, the walk and the bytes costing at most half the digest.
    void BM_KeyHash(benchmark::State& state)
    {
        const SharedUnit key = KeyObject();
        for (auto _ : state)
            benchmark::DoNotOptimize(Por::Util::CalculateUnitHash(*key));
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }

    // What the reading computes: the store's ObjectID of the key object.
    void BM_KeyObjectID(benchmark::State& state)
    {
        const SharedUnit key = KeyObject();
        for (auto _ : state)
            benchmark::DoNotOptimize(Dml::ComputeObjectID(*key));
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }

    void BM_OpenSslMd5OfTheKeysCanonicalBytes(benchmark::State& state)
    {
        const SharedUnit key = KeyObject();
        CollectingConsumer consumer;
        Por::Util::BinaryDataProvider provider(consumer);
        Por::Util::WalkValueFirstGuide guide;
        Por::Util::WalkHierarchy(*key, guide, provider);
        const std::vector<std::uint8_t> bytes = consumer.collected;
        unsigned char digest[MD5_DIGEST_LENGTH];
        for (auto _ : state)
        {
            MD5_CTX context;
            MD5_Init(&context);
            MD5_Update(&context, bytes.data(), bytes.size());
            MD5_Final(digest, &context);
            benchmark::DoNotOptimize(digest);
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
        state.counters["bytes"] = static_cast<double>(bytes.size());
    }
}

BENCHMARK(BM_ReadUpdatesOfChangedItems)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_ReadNotificationsFromThePostOffice)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_CacheMemoryPerItem)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeyHash);
BENCHMARK(BM_KeyObjectID);
BENCHMARK(BM_OpenSslMd5OfTheKeysCanonicalBytes);

BENCHMARK_MAIN();
