#include "providers/disks/DiskItems.h"

#include "support/AllocationFailure.h"
#include "support/ErrorCode.h"
#include "items/ItemUnits.h"
#include "items/human/ResolutionTraits.h"
#include "por/PrintedUnits.h"
#include "por/UnitSamples.h"
#include "por/UnitUtilities.h"
#include "providers/base/AttributeWriters.h"
#include "providers/base/InventoryConstants.h"
#include "uri/Uri.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace
{
    using namespace Qarn::Pvk;
    using Qarn::Zel::ItemKey;
    typedef Common::WString WString;

    const WString kMachine = u"vm-1";
    const WString kNone = u"\u041D\u0435\u0442";
    const WString kDynamicGroup =
        u"\u0414\u0438\u043D\u0430\u043C\u0438\u0447\u0435\u0441\u043A\u0438\u0435 \u0442\u043E\u043C\u0430";
    const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

    WString DiskName(std::uint32_t ordinal)
    {
        return u"\u0414\u0438\u0441\u043A " + Common::WidenString(std::to_string(ordinal));
    }

    boost::shared_ptr<const Qarn::Zel::ItemType> Type(const char* id)
    {
        return boost::shared_ptr<const Qarn::Zel::ItemType>(
            new Qarn::Zel::ItemType(id, false, std::vector<std::string>(), std::auto_ptr<Por::View::Unit>()));
    }

    DiskItemTypes Types()
    {
        return {kMachineTypeId, Type(kDiskTypeId), Type(kVolumeTypeId), Type(kFreeSpaceTypeId), Type(kDiskGroupTypeId)};
    }

    DiskBuildContext Context(const WString& machine = kMachine) { return {&Samples::Factory(), machine, Types()}; }

    ItemKey MachineKey() { return ItemKey(kMachine, kMachineTypeId); }

    // The file system of a partition; an empty code means none.
    struct FileSystemShape
    {
        std::uint64_t unitSize, totalUnits, freeUnits;
        WString code, text;
    };
    const FileSystemShape kNoFileSystem = {0, 0, 0, u"", u""};

    // Schemes, disks, volumes and their names in the order a disk manager
    // reports them; names are added with the objects.
    class LayoutBuilder
    {
    public:
        LayoutBuilder& Scheme(std::uint32_t number, const WString& type = u"PS_MBR", const Common::Guid& guid = {})
        {
            m_layout.Schemes.push_back(boost::shared_ptr<PartitionScheme>(new PartitionScheme));
            Last().Number = number;
            Last().SchemeType = type;
            Last().Guid = guid;
            return *this;
        }

        LayoutBuilder& Disk(std::uint32_t number, std::uint64_t size, std::uint64_t diskNumber)
        {
            boost::shared_ptr<LayoutDisk> disk(new LayoutDisk);
            disk->Number = number;
            disk->Size = size;
            disk->DiskNumber = diskNumber;
            Last().Disks.push_back(disk);
            return *this;
        }

        LayoutBuilder& Free(std::uint32_t number, std::uint64_t rawSize, const WString& displayName)
        {
            Last().Volumes.push_back(MakeVolume(number, rawSize, displayName));
            return *this;
        }

        LayoutBuilder& Partition(std::uint32_t number, std::uint64_t rawSize, const WString& displayName,
            const WString& mountPoint, const FileSystemShape& fileSystem = kNoFileSystem, std::uint8_t flags = 0)
        {
            boost::shared_ptr<LayoutVolume> volume = MakeVolume(number, rawSize, displayName);
            volume->Partition.reset(new VolumePartition);
            volume->Partition->MountPoint = mountPoint;
            volume->Partition->IsActive = flags & 1;
            volume->Partition->IsBootable = flags & 2;
            volume->Partition->IsPrimary = flags & 4;
            volume->Partition->IsSystem = flags & 8;
            if (!fileSystem.code.empty())
            {
                volume->Partition->FileSystem.reset(new VolumeFileSystem);
                volume->Partition->FileSystem->UnitSize = fileSystem.unitSize;
                volume->Partition->FileSystem->TotalUnits = fileSystem.totalUnits;
                volume->Partition->FileSystem->FreeUnits = fileSystem.freeUnits;
                volume->Partition->FileSystem->TypeName = fileSystem.code;
                volume->Partition->FileSystem->TypeText = fileSystem.text;
            }
            Last().Volumes.push_back(volume);
            return *this;
        }

        LayoutBuilder& Name(std::uint32_t number, const WString& name)
        {
            DiskObjectName entry;
            entry.Name = name;
            entry.Number = number;
            m_names.push_back(entry);
            return *this;
        }

        const DiskLayout& Layout() const { return m_layout; }
        const DiskObjectNameList& Names() const { return m_names; }

    private:
        static boost::shared_ptr<LayoutVolume> MakeVolume(
            std::uint32_t number, std::uint64_t rawSize, const WString& displayName)
        {
            boost::shared_ptr<LayoutVolume> volume(new LayoutVolume);
            volume->Number = number;
            volume->RawSize = rawSize;
            volume->DisplayName = displayName;
            return volume;
        }

        PartitionScheme& Last() { return *m_layout.Schemes.back(); }

        DiskLayout m_layout;
        DiskObjectNameList m_names;
    };

    enum class Kind
    {
        Disk,
        Group,
        Volume,
        FreeSpace
    };

    struct Expected
    {
        Kind kind;
        WString localId;
        WString displayedName;
        // Empty: the machine.
        WString parentLocalId;
        std::string parentType;
        // Disk: Size and DiskNumber; otherwise VolumeSize and VolumeOccupiedSpace.
        std::uint64_t first, second;
        WString mountPoint = u"";
        std::uint8_t letter = 0;
        std::uint8_t flags = 0;
        WString type = kNone;
    };

    Expected DiskItem(const WString& localId, std::uint32_t ordinal, std::uint64_t size, std::uint64_t number)
    {
        return {Kind::Disk, localId, DiskName(ordinal), u"", kMachineTypeId, size, number};
    }

    Expected GroupItem(const WString& localId, std::uint64_t size, std::uint64_t occupied)
    {
        return {Kind::Group, localId, kDynamicGroup, u"", kMachineTypeId, size, occupied};
    }

    Expected VolumeItem(const WString& localId, const WString& displayName, const WString& parent,
        const std::string& parentType, std::uint64_t size, std::uint64_t occupied, const WString& mountPoint,
        std::uint8_t letter, std::uint8_t flags, const WString& type)
    {
        return {
            Kind::Volume, localId, displayName, parent, parentType, size, occupied, mountPoint, letter, flags, type};
    }

    Expected FreeItem(const WString& localId, const WString& displayName, const WString& parent,
        const std::string& parentType, std::uint64_t size)
    {
        return {Kind::FreeSpace, localId, displayName, parent, parentType, size, 0};
    }

    const char* TypeOf(Kind kind)
    {
        switch (kind)
        {
            case Kind::Disk:
                return kDiskTypeId;
            case Kind::Group:
                return kDiskGroupTypeId;
            case Kind::Volume:
                return kVolumeTypeId;
            case Kind::FreeSpace:
                break;
        }
        return kFreeSpaceTypeId;
    }

    void AddU64(Por::Construction::Unit& unit, const Por::PropertyName& name, std::uint64_t value)
    {
        AddUnitProperty(
            unit, name, Samples::Factory().CreateValue(static_cast<unsigned long long>(value)), Samples::Factory());
    }

    void AddBool(Por::Construction::Unit& unit, const Por::PropertyName& name, bool value)
    {
        AddUnitProperty(unit, name, Samples::Factory().CreateValue(value), Samples::Factory());
    }

    // The data unit the row describes, written property by property.
    std::string ExpectedData(const Expected& row)
    {
        Por::Construction::UnitFactory& factory = Samples::Factory();
        std::auto_ptr<Por::Construction::Unit> data = factory.CreateComposite();
        AddUnitProperty(
            *data, Por::PropertyName("MachineID"), Qarn::Zel::SerializeItemKey(MachineKey(), factory), factory);
        AddU64(*data, "VolumeSize", row.first);
        if (row.kind == Kind::Disk)
        {
            AddU64(*data, "DiskNumber", row.second);
            Qarn::Human::SetItemAlternativeNames(*data, {Common::WidenString(std::to_string(row.second))}, factory);
            return Samples::Printed(*data);
        }
        AddU64(*data, "VolumeOccupiedSpace", row.second);
        if (row.kind == Kind::Group)
            return Samples::Printed(*data);
        AddUnitProperty(*data, Por::PropertyName("MountPoint"), factory.CreateValue(row.mountPoint), factory);
        AddUnitProperty(*data, Por::PropertyName("Letter"), factory.CreateValue(row.letter), factory);
        AddBool(*data, "IsActive", (row.flags & 1) != 0);
        AddBool(*data, "IsBootable", (row.flags & 2) != 0);
        AddBool(*data, "IsPrimary", (row.flags & 4) != 0);
        AddBool(*data, "IsSystem", (row.flags & 8) != 0);
        AddUnitProperty(*data, Por::PropertyName("Type"), factory.CreateValue(row.type), factory);
        if (!row.mountPoint.empty())
            Qarn::Human::SetItemAlternativeNames(*data, {row.mountPoint}, factory);
        return Samples::Printed(*data);
    }

    std::string Narrow(const WString& text)
    {
        std::string bytes;
        Common::Utf16ToUtf8(bytes, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return bytes;
    }

    struct LayoutCase
    {
        const char* name;
        LayoutBuilder layout;
        std::vector<Expected> items;
    };

    const FileSystemShape kNtfs = {4096, 1000, 250, u"FS_NTFS", u"ntfs"};
    const FileSystemShape kExt4 = {1024, 100, 100, u"FS_EXT4FS", u""};
    const Common::Guid kGroupGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    const WString kGroupId = u"01234567-89AB-CDEF-0123-456789ABCDEF@vm-1";
    const std::uint64_t kHalf = 0x8000000000000000ULL;

    std::vector<LayoutCase> LayoutCases()
    {
        return {
            {"two basic schemes number their disks in scheme order",
                LayoutBuilder()
                    .Scheme(1)
                    .Disk(2, 5000, 0)
                    .Name(2, u"d0")
                    .Partition(3, 4000000, u"System", u"C", kNtfs, 15)
                    .Name(3, u"v0")
                    .Scheme(4, u"PS_GPT")
                    .Disk(5, 6000, 1)
                    .Name(5, u"d1")
                    .Free(6, 700, u"Unallocated")
                    .Name(6, u"f1"),
                {DiskItem(u"d0@vm-1", 1, 5000, 0),
                    VolumeItem(u"v0@vm-1", u"System", u"d0@vm-1", kDiskTypeId, 4096000, 3072000, u"C", 67, 15, u"NTFS"),
                    DiskItem(u"d1@vm-1", 2, 6000, 1),
                    FreeItem(u"f1@vm-1", u"Unallocated", u"d1@vm-1", kDiskTypeId, 700)}},
            {"an empty-named disk takes an ordinal and leaves its volumes without items",
                LayoutBuilder()
                    .Scheme(1)
                    .Disk(2, 10, 0)
                    .Name(2, u"")
                    .Partition(3, 10, u"Lost", u"D")
                    .Name(3, u"v")
                    .Scheme(4)
                    .Disk(5, 20, 1)
                    .Name(5, u"d1"),
                {DiskItem(u"d1@vm-1", 2, 20, 1)}},
            {"an empty-named disk after a named one clears the parent",
                LayoutBuilder()
                    .Scheme(1)
                    .Disk(2, 10, 0)
                    .Name(2, u"d0")
                    .Disk(3, 10, 1)
                    .Name(3, u"")
                    .Free(4, 5, u"F")
                    .Name(4, u"f"),
                {DiskItem(u"d0@vm-1", 1, 10, 0)}},
            {"a disk without a name element is skipped and takes no ordinal",
                LayoutBuilder()
                    .Scheme(1)
                    .Disk(2, 10, 0)
                    .Name(2, u"d0")
                    .Disk(3, 10, 1)
                    .Free(4, 5, u"F")
                    .Name(4, u"f")
                    .Scheme(5)
                    .Disk(6, 30, 2)
                    .Free(7, 5, u"G")
                    .Name(7, u"g")
                    .Scheme(8)
                    .Disk(9, 40, 3)
                    .Name(9, u"d3"),
                {DiskItem(u"d0@vm-1", 1, 10, 0), FreeItem(u"f@vm-1", u"F", u"d0@vm-1", kDiskTypeId, 5),
                    DiskItem(u"d3@vm-1", 2, 40, 3)}},
            {"volumes without a name or with an empty one get no items",
                LayoutBuilder()
                    .Scheme(1)
                    .Disk(2, 10, 0)
                    .Name(2, u"d0")
                    .Free(3, 1, u"A")
                    .Free(4, 2, u"B")
                    .Name(4, u"")
                    .Free(5, 3, u"C")
                    .Name(5, u"c"),
                {DiskItem(u"d0@vm-1", 1, 10, 0), FreeItem(u"c@vm-1", u"C", u"d0@vm-1", kDiskTypeId, 3)}},
            {"a dynamic scheme with volumes is one group over all its volumes",
                LayoutBuilder()
                    .Scheme(1, u"PS_DYNAMIC", kGroupGuid)
                    .Disk(2, 100, 0)
                    .Name(2, u"dd0")
                    .Disk(3, 100, 1)
                    .Name(3, u"dd1")
                    .Partition(4, 50, u"Span", u"", kExt4, 4)
                    .Name(4, u"span")
                    .Partition(5, 70, u"Unnamed", u"")
                    .Name(1, u"group")
                    .Scheme(6)
                    .Disk(7, 10, 2)
                    .Name(7, u"d2"),
                {GroupItem(kGroupId, 102400 + 70, 70),
                    VolumeItem(u"span@vm-1", u"Span", kGroupId, kDiskGroupTypeId, 102400, 0, u"", 0, 4, u"EXT 4"),
                    DiskItem(u"d2@vm-1", 1, 10, 2)}},
            {"a dynamic group's sums stop at the largest value",
                LayoutBuilder()
                    .Scheme(1, u"PS_DYNAMIC", kGroupGuid)
                    .Partition(2, kHalf, u"A", u"")
                    .Partition(3, kHalf, u"B", u"")
                    .Name(1, u"group"),
                {GroupItem(kGroupId, kMax, kMax)}},
            {"a dynamic scheme without volumes or without a name is nothing",
                LayoutBuilder()
                    .Scheme(1, u"PS_DYNAMIC", kGroupGuid)
                    .Disk(2, 100, 0)
                    .Name(2, u"dd0")
                    .Name(1, u"group")
                    .Scheme(3, u"PS_DYNAMIC", kGroupGuid)
                    .Free(4, 5, u"F")
                    .Name(4, u"f")
                    .Scheme(5)
                    .Disk(6, 10, 0)
                    .Name(6, u"d0"),
                {DiskItem(u"d0@vm-1", 1, 10, 0)}},
            {"a scheme type that only starts like the dynamic one is basic",
                LayoutBuilder().Scheme(1, u"PS_DYNAMICX").Disk(2, 10, 0).Name(2, u"d0").Name(1, u"group"),
                {DiskItem(u"d0@vm-1", 1, 10, 0)}},
            {"a drive letter is a mount point of one unit",
                LayoutBuilder()
                    .Scheme(1)
                    .Disk(2, 10, 0)
                    .Name(2, u"d0")
                    .Partition(3, 8, u"E", u"E", kNoFileSystem, 1)
                    .Name(3, u"e")
                    .Partition(4, 9, u"E path", u"E:\\", kNtfs, 2)
                    .Name(4, u"e2")
                    .Partition(5, 7, u"Mounted", u"E:\\data", kNoFileSystem, 8)
                    .Name(5, u"e3"),
                {DiskItem(u"d0@vm-1", 1, 10, 0),
                    VolumeItem(u"e@vm-1", u"E", u"d0@vm-1", kDiskTypeId, 8, 8, u"E", 69, 1, kNone),
                    VolumeItem(
                        u"e2@vm-1", u"E path", u"d0@vm-1", kDiskTypeId, 4096000, 3072000, u"E:\\", 0, 2, u"NTFS"),
                    VolumeItem(u"e3@vm-1", u"Mounted", u"d0@vm-1", kDiskTypeId, 7, 7, u"E:\\data", 0, 8, kNone)}},
            {"a disk number above 32 bits stays whole",
                LayoutBuilder().Scheme(1).Disk(2, kMax, 4294967296ULL).Name(2, u"big"),
                {DiskItem(u"big@vm-1", 1, kMax, 4294967296ULL)}},
        };
    }
}

TEST(DiskItemsTest, LayoutsBecomeTheirItems)
{
    for (const LayoutCase& c : LayoutCases())
    {
        SCOPED_TRACE(c.name);
        DiskItemList items;
        BuildDiskItems(Context(), c.layout.Layout(), c.layout.Names(), items);
        ASSERT_EQ(c.items.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            SCOPED_TRACE(i);
            const Expected& row = c.items[i];
            ASSERT_TRUE(items[i]);
            const Qarn::Zel::Item& item = *items[i];
            const ItemKey key = item.Key();
            EXPECT_EQ(TypeOf(row.kind), key.ItemType);
            EXPECT_EQ(Narrow(row.localId), Narrow(key.LocalID));
            EXPECT_TRUE(key.Context.empty());
            EXPECT_EQ(Narrow(row.localId), Narrow(item.PathElement()));
            EXPECT_EQ(Narrow(row.displayedName), Narrow(item.DisplayedName()));
            const ItemKey parent =
                row.parentLocalId.empty() ? MachineKey() : ItemKey(row.parentLocalId, row.parentType);
            ASSERT_EQ(1U, item.Parents().size());
            EXPECT_TRUE(parent == item.Parents()[0]) << Narrow(item.Parents()[0].LocalID);
            ASSERT_TRUE(item.Data());
            EXPECT_EQ(ExpectedData(row), Samples::Printed(*item.Data()));
        }
    }
}

TEST(DiskItemsTest, NullEntriesOfTheLayoutAreSkipped)
{
    LayoutBuilder builder;
    builder.Scheme(1).Disk(2, 10, 0).Name(2, u"d0").Free(3, 4, u"F").Name(3, u"f");
    DiskLayout layout = builder.Layout();
    layout.Schemes.insert(layout.Schemes.begin(), boost::shared_ptr<PartitionScheme>());
    layout.Schemes[1]->Disks.insert(layout.Schemes[1]->Disks.begin(), boost::shared_ptr<LayoutDisk>());
    layout.Schemes[1]->Volumes.push_back(boost::shared_ptr<LayoutVolume>());
    DiskItemList items;
    BuildDiskItems(Context(), layout, builder.Names(), items);
    ASSERT_EQ(2U, items.size());
    EXPECT_EQ(DiskName(1), items[0]->DisplayedName());
    EXPECT_EQ(WString(u"f@vm-1"), items[1]->Key().LocalID);
}

TEST(DiskItemsTest, BuildingAppendsToTheList)
{
    LayoutBuilder builder;
    builder.Scheme(1).Disk(2, 10, 0).Name(2, u"d0");
    DiskItemList items(1);
    BuildDiskItems(Context(), builder.Layout(), builder.Names(), items);
    ASSERT_EQ(2U, items.size());
    EXPECT_FALSE(items[0]);
    EXPECT_EQ(WString(u"d0@vm-1"), items[1]->Key().LocalID);
}

TEST(DiskItemsTest, MakeDiskItemGivesNothingForAnEmptyName)
{
    LayoutDisk disk;
    EXPECT_FALSE(MakeDiskItem(Context(), disk, u"", 1, MachineKey()));
    ASSERT_TRUE(MakeDiskItem(Context(), disk, u"d", 7, MachineKey()));
    EXPECT_EQ(DiskName(7), MakeDiskItem(Context(), disk, u"d", 7, MachineKey())->DisplayedName());
}

TEST(DiskItemsTest, LocalIdsEscapeTheirPartsAndLeadBackToTheMachine)
{
    struct Case
    {
        WString name, machine, localId;
    };
    const Case cases[] = {
        {u"Disk 1@a", u"vm@host", u"Disk%201%40a@vm%40host"},
        {u"a&b=c+d/e\\f?g:h", u"m", u"a&b=c+d%2fe%5cf%3fg%3ah@m"},
        {u"\"#%<>[]^{}`", u"\u0414\u0438\u0441\u043A", u"%22%23%25%3c%3e%5b%5d%5e%7b%7d%60@\u0414\u0438\u0441\u043A"},
        {u"", u"", u"@"},
    };
    const DiskItemTypes types = Types();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(c.localId));
        EXPECT_EQ(Narrow(c.localId), Narrow(MakeDiskLocalId(c.name, c.machine)));

        LayoutBuilder builder;
        builder.Scheme(1).Disk(2, 10, 0).Name(2, c.name.empty() ? WString(u"x") : c.name);
        DiskItemList items;
        BuildDiskItems(Context(c.machine), builder.Layout(), builder.Names(), items);
        ASSERT_EQ(1U, items.size());
        EXPECT_EQ(Narrow(c.machine), Narrow(GetMachineLocalId(types, items[0]->Key())));
        EXPECT_EQ(Narrow(c.machine), Narrow(GetMachineLocalId(types, ItemKey(c.localId, kVolumeTypeId))));
    }
}

TEST(DiskItemsTest, GetMachineLocalIdTakesMachineKeysAsTheyAre)
{
    const DiskItemTypes types = Types();
    EXPECT_EQ(WString(u"a%20b@c"), GetMachineLocalId(types, ItemKey(u"a%20b@c", kMachineTypeId)));
    // Without "@" the whole LocalID is the machine's.
    EXPECT_EQ(WString(u"a b"), GetMachineLocalId(types, ItemKey(u"a%20b", kDiskTypeId)));
    EXPECT_EQ(WString(u"m"), GetMachineLocalId(types, ItemKey(u"x@y@m", kDiskTypeId)));
}

TEST(DiskItemsTest, MalformedEscapeInTheMachinePartIsTheUriError)
{
    using TestSupport::CatalogueMessageIs;
    using TestSupport::ErrorIs;
    const DiskItemTypes types = Types();
    for (const WString localId : {u"d@%zz", u"d@m%4g", u"%g0"})
    {
        SCOPED_TRACE(Narrow(localId));
        EXPECT_THAT(TestSupport::ThrownError([&] { GetMachineLocalId(types, ItemKey(localId, kDiskTypeId)); }),
            ErrorIs(0x260005, CatalogueMessageIs(Common::Msg::UriInvalidEscape)));
    }
    // Only the machine part is decoded, and a machine key not at all.
    EXPECT_EQ(WString(u"m"), GetMachineLocalId(types, ItemKey(u"%zz@m", kVolumeTypeId)));
    EXPECT_EQ(WString(u"d@%zz"), GetMachineLocalId(types, ItemKey(u"d@%zz", kMachineTypeId)));
}

// One allocation anywhere in the build fails: what was appended stays, whole
// and in order, and nothing leaks. (One at a time: the serializer's element
// scope lets a second failure out of its destructor while unwinding.)
TEST(DiskItemsTest, FailedBuildKeepsTheItemsAppendedSoFar)
{
    LayoutBuilder builder;
    builder.Scheme(1)
        .Disk(2, 10, 0)
        .Name(2, u"d 0")
        .Partition(3, 8, u"C", u"C", kNtfs, 1)
        .Name(3, u"v@0")
        .Free(4, 5, u"F")
        .Name(4, u"f0")
        .Scheme(5, u"PS_DYNAMIC", kGroupGuid)
        .Partition(6, 9, u"Span", u"")
        .Name(6, u"span")
        .Name(5, u"group");
    DiskItemList complete;
    BuildDiskItems(Context(), builder.Layout(), builder.Names(), complete);
    ASSERT_EQ(5U, complete.size());

    std::size_t failures = 1;
    for (std::size_t skip = 0; failures != 0; ++skip)
    {
        SCOPED_TRACE(skip);
        DiskItemList items;
        bool failed = false;
        {
            TestSupport::AllocationFailureInjector failing(skip, 1);
            try
            {
                BuildDiskItems(Context(), builder.Layout(), builder.Names(), items);
            }
            catch (const std::bad_alloc&)
            {
                failed = true;
            }
            failures = failing.GetFailures();
        }
        EXPECT_EQ(failures != 0, failed);
        ASSERT_LE(items.size(), complete.size());
        if (!failed)
        {
            EXPECT_EQ(complete.size(), items.size());
        }
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            ASSERT_TRUE(items[i]);
            EXPECT_TRUE(complete[i]->Key() == items[i]->Key()) << i;
            EXPECT_EQ(complete[i]->DisplayedName(), items[i]->DisplayedName()) << i;
            EXPECT_TRUE(complete[i]->Parents() == items[i]->Parents()) << i;
            EXPECT_EQ(Samples::Printed(*complete[i]->Data()), Samples::Printed(*items[i]->Data())) << i;
        }
    }
}

TEST(DiskItemsTest, EncodedPartsDecodeBackForEveryUnit)
{
    WString all;
    for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit)
    {
        const WString text(1, static_cast<Common::WChar>(unit));
        const WString encoded = Uri::Encode(text, 56);
        ASSERT_EQ(WString::npos, encoded.find(u'@')) << unit;
        ASSERT_EQ(text, Uri::Decode(encoded)) << unit;
        all += text;
    }
    const WString encoded = Uri::Encode(all, 56);
    EXPECT_EQ(WString::npos, encoded.find(u'@'));
    EXPECT_TRUE(all == Uri::Decode(encoded));
}
