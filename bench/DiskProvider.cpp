// A warm ResolveItem through the disk item provider, beside what it is made
// of: the machine's own provider called directly, and one bare round trip of
// work through the execution service. The disk provider adds the routing,
// the cache lookup and the step composition to their sum.
//
// The direct call runs on the benchmark's thread with the store's data in
// that core's cache; through a pool the resolve runs on whichever pool
// thread woke, so that data moves between cores, the more so the more
// threads take turns (same instructions either way). The like-for-like base
// is the machine's provider called from a work item; the argument is the
// number of pool threads.
// No aim was set: the bar is today's ratio, the disk provider at most 1.05x
// the machine's provider called from a work item, at 1 and 2 threads.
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
#include <thread>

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
            thread = std::this_thread::get_id();
            return false;
        }
        int items = 0;
        std::thread::id thread;
    };

    struct Setup
    {
        explicit Setup(const benchmark::State& state)
            : service(Host::ExecutionService::Mode::ThreadPool, static_cast<unsigned>(state.range(0))),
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
            if (consumer.thread == caller)
                ++onCaller;
        }

        // Work items the service ran per iteration, and the share of the
        // resolves whose item reached the consumer on the benchmark's thread.
        void CountExecutes(benchmark::State& state, std::size_t before)
        {
            const double iterations = static_cast<double>(state.iterations());
            state.counters["works"] =
                benchmark::Counter(static_cast<double>(service.GetExecuteCount() - before) / iterations);
            state.counters["onCaller"] =
                benchmark::Counter(static_cast<double>(onCaller - onCallerBefore) / iterations);
        }

        typedef boost::shared_ptr<const Por::View::Unit> QueryHandle;

        Host::ExecutionService service;
        DiskItemTypes types;
        boost::shared_ptr<DiskBrowser> browser;
        Qarn::Zel::ItemKey key;
        const std::thread::id caller = std::this_thread::get_id();
        std::size_t onCaller = 0U;
        std::size_t onCallerBefore = 0U;
    };

    // Warm resolves of the machine key, one first to fill the caches.
    void MeasureResolves(benchmark::State& state, Setup& setup, const Qarn::Zel::ItemProvider& provider)
    {
        setup.Resolve(provider);
        const std::size_t before = setup.service.GetExecuteCount();
        setup.onCallerBefore = setup.onCaller;
        for (auto _ : state)
            setup.Resolve(provider);
        setup.CountExecutes(state, before);
    }

    void ResolveThroughDiskProvider(benchmark::State& state)
    {
        Setup setup(state);
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider =
            CreateDiskItemProvider(setup.types, setup.browser, Setup::factory(), &setup.service);
        MeasureResolves(state, setup, *provider);
    }

    void ResolveThroughMachineProvider(benchmark::State& state)
    {
        Setup setup(state);
        const boost::shared_ptr<Qarn::Zel::ItemProvider> provider =
            CreateCertainParentDiskItemProvider(kMachine, setup.types, setup.browser, Setup::factory());
        MeasureResolves(state, setup, *provider);
    }

    // The machine's provider called from a work item: what the disk provider
    // does once it has found the provider.
    void ResolveThroughMachineProviderInWork(benchmark::State& state)
    {
        Setup setup(state);
        const boost::shared_ptr<Qarn::Zel::ItemProvider> provider =
            CreateCertainParentDiskItemProvider(kMachine, setup.types, setup.browser, Setup::factory());
        setup.Resolve(*provider);
        auto resolve = [&setup, &provider] {
            setup.Resolve(*provider);
            return Common::Error();
        };
        const std::size_t before = setup.service.GetExecuteCount();
        setup.onCallerBefore = setup.onCaller;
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
        Setup setup(state);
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

BENCHMARK(ResolveThroughDiskProvider)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(ResolveThroughMachineProvider)->Arg(2)->UseRealTime();
BENCHMARK(ResolveThroughMachineProviderInWork)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(ExecuteWorkRoundTrip)->Arg(1)->Arg(2)->UseRealTime();

BENCHMARK_MAIN();
