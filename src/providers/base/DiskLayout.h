#pragma once

#include "common/Types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

// The disk manager's layout records, as far as the module reads them; the
// fields keep their order within the records.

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
    std::uint64_t RawSize = 0;
    // Null for a free-space area.
    boost::shared_ptr<VolumePartition> Partition;
};
