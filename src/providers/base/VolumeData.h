#pragma once

#include "common/Types.h"
#include "providers/base/DiskLayout.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

// Figures, flags and the file-system name of disk areas as their items show
// them. Products and sums stop at the largest value instead of wrapping, and
// free space above the size leaves nothing occupied.
namespace Qarn
{
    namespace Pvk
    {
        struct FileSystemName
        {
            Common::WString Code;
            Common::WString DisplayName;
        };

        const std::size_t kFileSystemNameCount = 17;
        // Searched in order; only read after static initialisation.
        extern const FileSystemName FileSystemNames[kFileSystemNameCount];

        // A partition with a file system whose code is not exactly "FS_NONE".
        bool HasFileSystem(const LayoutVolume& volume);
        // With useFileSystem and a file system: unit size times total units;
        // else the raw size.
        std::uint64_t GetVolumeSize(const LayoutVolume& volume, bool useFileSystem);
        // Without useFileSystem, or for a free-space area, the raw size; with
        // a file system unit size times free units; else 0.
        std::uint64_t GetVolumeFreeSpace(const LayoutVolume& volume, bool useFileSystem);
        std::uint64_t GetVolumeOccupiedSpace(const LayoutVolume& volume, bool useFileSystem);
        // Over a scheme's volumes; null entries count nothing.
        std::uint64_t SumVolumeSizes(const std::vector<boost::shared_ptr<LayoutVolume>>& volumes, bool useFileSystem);
        std::uint64_t SumVolumeOccupiedSpace(
            const std::vector<boost::shared_ptr<LayoutVolume>>& volumes, bool useFileSystem);

        Common::WString GetMountPoint(const LayoutVolume& volume);
        // The low byte of a mount point of exactly one unit; 0 otherwise.
        std::uint8_t GetDriveLetter(const LayoutVolume& volume);
        bool IsVolumeActive(const LayoutVolume& volume);
        bool IsVolumePrimary(const LayoutVolume& volume);
        bool IsVolumeSystem(const LayoutVolume& volume);
        bool IsVolumeBootable(const LayoutVolume& volume);

        // The file system's own name, else the name of its code; upper-cased
        // on request. Without a file system the catalogue's "none", as it is.
        Common::WString GetFileSystemDisplayName(const LayoutVolume& volume, bool upperCase);
        // "None" for a code without a row.
        Common::WString FileSystemCodeToName(const Common::WString& code);
    }
}
