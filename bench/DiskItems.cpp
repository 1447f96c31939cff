// Building a machine's disk items, and encoding their LocalID parts beside
// the peer library's escaping of the same names. The escape sets differ, so
// only the throughput compares.
// No aim was set: the bar is today's ratio, EncodeName at most 0.6x the
// peer's escaping; BuildItems has no peer.
#include "common/Text.h"
#include "por/InMemoryUnitFactory.h"
#include "providers/base/InventoryConstants.h"
#include "providers/disks/DiskItems.h"
#include "uri/Uri.h"

#include <benchmark/benchmark.h>
#include <uriparser/Uri.h>

#include <string>
#include <vector>

namespace
{
    using namespace Qarn::Pvk;

    const std::uint32_t kSchemes = 4;
    const std::uint32_t kVolumesPerScheme = 50;

    // Names as a disk manager gives them: 64 units, a few to escape.
    const char kName[] = "\\\\?\\Volume{6b29fc40-ca47-1067-b31d-00dd010662da}\\part 001 #2 @xy";
    static_assert(sizeof kName - 1 == 64, "names are 64 units");

    boost::shared_ptr<const Qarn::Zel::ItemType> Type(const char* id)
    {
        return boost::shared_ptr<const Qarn::Zel::ItemType>(
            new Qarn::Zel::ItemType(id, false, std::vector<std::string>(), std::auto_ptr<Por::View::Unit>()));
    }

    struct Machine
    {
        DiskLayout layout;
        DiskObjectNameList names;
    };

    // Each scheme one disk with partitions that have file systems.
    Machine MakeMachine()
    {
        Machine machine;
        std::uint32_t number = 0;
        const Common::WString base = Common::WidenString(std::string(kName, 56));
        for (std::uint32_t s = 0; s < kSchemes; ++s)
        {
            boost::shared_ptr<PartitionScheme> scheme(new PartitionScheme);
            scheme->Number = ++number;
            scheme->SchemeType = s % 2 == 0 ? u"PS_MBR" : u"PS_GPT";
            boost::shared_ptr<LayoutDisk> disk(new LayoutDisk);
            disk->Number = ++number;
            disk->Size = 1ULL << 40;
            disk->DiskNumber = s;
            scheme->Disks.push_back(disk);
            machine.names.push_back({base + Common::FormatUnsigned(number), 1, number});
            for (std::uint32_t v = 0; v < kVolumesPerScheme; ++v)
            {
                boost::shared_ptr<LayoutVolume> volume(new LayoutVolume);
                volume->Number = ++number;
                volume->RawSize = 1ULL << 30;
                volume->DisplayName = u"Local Disk";
                volume->Partition.reset(new VolumePartition);
                volume->Partition->MountPoint =
                    v % 2 == 0 ? Common::WString(1, static_cast<Common::WChar>(u'C' + v % 20)) : u"";
                volume->Partition->FileSystem.reset(new VolumeFileSystem);
                volume->Partition->FileSystem->UnitSize = 4096;
                volume->Partition->FileSystem->TotalUnits = 262144;
                volume->Partition->FileSystem->FreeUnits = 1000;
                volume->Partition->FileSystem->TypeName = u"FS_NTFS";
                scheme->Volumes.push_back(volume);
                machine.names.push_back({base + Common::FormatUnsigned(number), 1, number});
            }
            machine.layout.Schemes.push_back(scheme);
        }
        return machine;
    }

    void BuildItems(benchmark::State& state)
    {
        const Machine machine = MakeMachine();
        const DiskBuildContext context = {&Por::Construction::GetDefaultUnitFactory(),
            u"4c4c4544-0042-3510-8058-b4c04f4e4d31",
            {kMachineTypeId, Type(kDiskTypeId), Type(kVolumeTypeId), Type(kFreeSpaceTypeId), Type(kDiskGroupTypeId)}};
        std::size_t built = 0;
        for (auto _ : state)
        {
            DiskItemList items;
            BuildDiskItems(context, machine.layout, machine.names, items);
            built += items.size();
            benchmark::DoNotOptimize(items.data());
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(built));
    }

    void EncodeName(benchmark::State& state)
    {
        const Common::WString name = Common::WidenString(kName);
        for (auto _ : state)
            benchmark::DoNotOptimize(Uri::Encode(name, 56));
        state.SetItemsProcessed(state.iterations());
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(name.size()));
    }

    void PeerEscapeName(benchmark::State& state)
    {
        const std::string name = kName;
        for (auto _ : state)
        {
            // Owned output per call, as the encoded text is on our side.
            std::string out(name.size() * 3 + 1, '\0');
            const char* end = uriEscapeExA(name.data(), name.data() + name.size(), &out[0], URI_FALSE, URI_FALSE);
            out.resize(static_cast<std::size_t>(end - out.data()));
            benchmark::DoNotOptimize(out.data());
        }
        state.SetItemsProcessed(state.iterations());
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(name.size()));
    }
}

BENCHMARK(BuildItems);
BENCHMARK(EncodeName);
BENCHMARK(PeerEscapeName);

BENCHMARK_MAIN();
