#pragma once

#include "common/Guid.h"
#include "common/Types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

// The disk manager's layout records, as far as the module reads them; the
// fields keep their order within the records. The disk manager creates them;
// the module only reads them.

struct VolumeFileSystem
{
    // Bytes per allocation unit.
    std::uint64_t UnitSize = 0;
    std::uint64_t TotalUnits = 0;
    std::uint64_t FreeUnits = 0;
    // The file-system code; u"FS_NONE" is none.
    Common::WString TypeName;
    // A display name given with the file system; may be empty.
    Common::WString TypeText;
};

struct VolumePartition
{
    // May be null.
    boost::shared_ptr<VolumeFileSystem> FileSystem;
    // A drive letter is a mount point of one unit.
    Common::WString MountPoint;
    std::uint8_t IsActive = 0;
    std::uint8_t IsPrimary = 0;
    std::uint8_t IsSystem = 0;
    std::uint8_t IsBootable = 0;
};

// One area of a disk: a volume or unallocated space.
struct LayoutVolume
{
    std::uint32_t Number = 0;
    std::uint64_t RawSize = 0;
    // Null for a free-space area.
    boost::shared_ptr<VolumePartition> Partition;
    Common::WString DisplayName;
};

struct LayoutDisk
{
    std::uint32_t Number = 0;
    std::uint64_t Size = 0;
    std::uint64_t DiskNumber = 0;
};

// A disk with its partitions, or a group of dynamic disks with their volumes.
struct PartitionScheme
{
    std::uint32_t Number = 0;
    std::vector<boost::shared_ptr<LayoutVolume>> Volumes;
    std::vector<boost::shared_ptr<LayoutDisk>> Disks;
    // u"PS_DYNAMIC" for a group of dynamic disks.
    Common::WString SchemeType;
    Common::Guid Guid = {};
};

struct DiskLayout
{
    std::vector<boost::shared_ptr<PartitionScheme>> Schemes;
};

// What the disk manager hands out for one machine; it is given back to it to
// resolve the names of the layout's objects.
struct DiskLayoutHandle
{
    boost::shared_ptr<DiskLayout> Layout;
};

// Which machine's layout to read. Only Uri is set by the module.
struct DiskLayoutRequest
{
    std::uint32_t Options = 0;
    Common::WString Uri;
    Common::WString Parameter1;
    Common::WString Parameter2;
    Common::WString Parameter3;
};

// Object numbers tie a name to its layout record; they are unique within one
// machine's layout, whatever the kind of object.
struct DiskObjectName
{
    // Filled in by the disk manager; empty when the object has none.
    Common::WString Name;
    std::uint8_t ByNumber = 1;
    std::uint32_t Number = 0;
};

typedef std::vector<DiskObjectName> DiskObjectNameList;
