// A warm ResolveItem through the disk item provider, beside what it is made
// of: the machine's own provider called directly, and one bare round trip of
// work through the execution service. The disk provider adds the routing,
// the cache lookup and the step composition to their sum.
#include "async/ExecuteWork.h"
#include "async/Work.h"
#include "common/Guid.h"
#include "por/InMemoryUnitFactory.h"
#include "providers/base/InventoryConstants.h"
#include "providers/disks/DiskItemProvider.h"
#include "standins/ExecutionService.h"
#include "support/Completion.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace
{
    using namespace Qarn::Pvk;

    const Common::WString kMachine = u"6B29FC40-CA47-1067-B31D-00DD010662DA";

    // A machine of one disk with eight volumes, answered at once.
    class FixedBrowser : public DiskBrowser
    {
    public:
        Common::Error Browse(
            const Common::WString&, boost::shared_ptr<DiskLayout>& layout, DiskObjectNameList& names) override
        {
            layout.reset(new DiskLayout);
            boost::shared_ptr<PartitionScheme> scheme(new PartitionScheme);
            scheme->Number = 1U;
            scheme->SchemeType = u"PS_GPT";
            boost::shared_ptr<LayoutDisk> disk(new LayoutDisk);
            disk->Number = 2U;
            disk->Size = 1ULL << 40;
            scheme->Disks.push_back(disk);
            AddName(names, 2U, u"disk 0");
            for (std::uint32_t n = 3U; n < 11U; ++n)
            {
                boost::shared_ptr<LayoutVolume> volume(new LayoutVolume);
                volume->Number = n;
                volume->RawSize = 1ULL << 30;
                volume->DisplayName = u"Volume";
                volume->Partition.reset(new VolumePartition);
                scheme->Volumes.push_back(volume);
                AddName(names, n, u"volume " + Common::WString(1U, static_cast<Common::WChar>(u'0' + n)));
            }
            layout->Schemes.push_back(scheme);
            return Common::Error();
        }

    private:
        static void AddName(DiskObjectNameList& names, std::uint32_t number, const Common::WString& name)
        {
            DiskObjectName entry;
            entry.Name = name;
            entry.ByNumber = 1U;
            entry.Number = number;
            names.push_back(entry);
        }
    };

    class CountingConsumer : public Qarn::Zel::ItemConsumer
    {
    public:
        bool Consume(std::auto_ptr<Qarn::Zel::Item>&) override
        {
            ++items;
            return false;
        }
        int items = 0;
    };

    struct Setup
    {
        Setup()
            : service(Host::ExecutionService::Mode::ThreadPool, 2U),
              types(MakeDiskItemTypes(
                  {kMachineTypeId, kDiskTypeId, kVolumeTypeId, kFreeSpaceTypeId, kDiskGroupTypeId}, factory())),
              browser(new FixedBrowser),
              key(MakeDiskLocalId(u"disk 0", kMachine), kDiskTypeId)
        {
        }

        static Por::Construction::UnitFactory& factory() { return Por::Construction::GetDefaultUnitFactory(); }

        void Resolve(const Qarn::Zel::ItemProvider& provider)
        {
            CountingConsumer consumer;
            BenchSupport::Done done;
            const boost::shared_ptr<Async::Job> job = provider.ResolveItem(key, QueryHandle(), consumer, done);
            done.Wait();
            if (consumer.items != 1)
                throw std::runtime_error("the disk was not resolved");
        }

        // Work items the service ran per iteration.
        void CountExecutes(benchmark::State& state, std::size_t before)
        {
            state.counters["works"] = benchmark::Counter(
                static_cast<double>(service.GetExecuteCount() - before) / static_cast<double>(state.iterations()));
        }

        typedef boost::shared_ptr<const Por::View::Unit> QueryHandle;

        Host::ExecutionService service;
        DiskItemTypes types;
        boost::shared_ptr<DiskBrowser> browser;
        Qarn::Zel::ItemKey key;
    };

    void ResolveThroughDiskProvider(benchmark::State& state)
    {
        Setup setup;
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider =
            CreateDiskItemProvider(setup.types, setup.browser, Setup::factory(), &setup.service);
        setup.Resolve(*provider);
        const std::size_t before = setup.service.GetExecuteCount();
        for (auto _ : state)
            setup.Resolve(*provider);
        setup.CountExecutes(state, before);
    }

    void ResolveThroughMachineProvider(benchmark::State& state)
    {
        Setup setup;
        const boost::shared_ptr<Qarn::Zel::ItemProvider> provider =
            CreateCertainParentDiskItemProvider(kMachine, setup.types, setup.browser, Setup::factory());
        setup.Resolve(*provider);
        const std::size_t before = setup.service.GetExecuteCount();
        for (auto _ : state)
            setup.Resolve(*provider);
        setup.CountExecutes(state, before);
    }

    // The machine's provider called from a work item: what the disk provider
    // does once it has found the provider.
    void ResolveThroughMachineProviderInWork(benchmark::State& state)
    {
        Setup setup;
        const boost::shared_ptr<Qarn::Zel::ItemProvider> provider =
            CreateCertainParentDiskItemProvider(kMachine, setup.types, setup.browser, Setup::factory());
        setup.Resolve(*provider);
        auto resolve = [&setup, &provider] {
            setup.Resolve(*provider);
            return Common::Error();
        };
        const std::size_t before = setup.service.GetExecuteCount();
        for (auto _ : state)
        {
            std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<decltype(resolve)>(resolve));
            BenchSupport::Done done;
            const boost::shared_ptr<Async::Job> job = Async::ExecuteWork(setup.service, work, done);
            done.Wait();
        }
        setup.CountExecutes(state, before);
    }

    void ExecuteWorkRoundTrip(benchmark::State& state)
    {
        Setup setup;
        auto nothing = [] { return Common::Error(); };
        for (auto _ : state)
        {
            std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<decltype(nothing)>(nothing));
            BenchSupport::Done done;
            const boost::shared_ptr<Async::Job> job = Async::ExecuteWork(setup.service, work, done);
            done.Wait();
        }
    }
}

BENCHMARK(ResolveThroughDiskProvider)->UseRealTime();
BENCHMARK(ResolveThroughMachineProvider)->UseRealTime();
BENCHMARK(ResolveThroughMachineProviderInWork)->UseRealTime();
BENCHMARK(ExecuteWorkRoundTrip)->UseRealTime();

BENCHMARK_MAIN();
