/*
 * Derives the size, free and occupied space, flags, drive letter and file-system name of a disk
 * area from its layout data. The size and name functions find the file system through
 * FindFileSystem, so an area without a partition, without a file system or with the code "FS_NONE"
 * takes the same fallback in them. Occupied space is computed from the other two figures, and the
 * totals of a scheme run the single-volume functions through Sum.
 */
#include "providers/base/VolumeData.h"

#include "common/MessageCatalogue.h"
#include "common/Text.h"

#include <limits>

namespace Qarn
{
    namespace Pvk
    {
        // Keep the number of rows equal to kFileSystemNameCount. Too many do not compile; too few
        // leave empty rows at the end, and an empty code would then match one and give an empty
        // name instead of "None".
        const FileSystemName FileSystemNames[kFileSystemNameCount] = {
            {u"FS_NONE", u"None"},
            {u"FS_REISER4", u"Reiser 4"},
            {u"FS_REISERFS", u"Reiser"},
            {u"FS_JFS", u"JFS"},
            {u"FS_EXT4FS", u"Ext 4"},
            {u"FS_EXT3FS", u"Ext 3"},
            {u"FS_EXT2FS", u"Ext 2"},
            {u"FS_HFSPLUS", u"HFS plus"},
            {u"FS_XFS", u"Xfs"},
            {u"FS_NTFS", u"NTFS"},
            {u"FS_HPFS", u"HPFS"},
            {u"FS_FAT16", u"FAT 16"},
            {u"FS_FAT32", u"FAT 32"},
            {u"FS_EXFAT", u"Ex FAT"},
            {u"FS_LINUXSWAP", u"Linux Swap"},
            {u"FS_REFS", u"ReFS"},
            {u"FS_ORACLEASM", u"OracleASM"},
        };

        namespace
        {
            const std::uint64_t kMaxFigure = std::numeric_limits<std::uint64_t>::max();

            // Inconsistent disk data must not show as figures near 2^64.
            std::uint64_t SaturatingProduct(std::uint64_t left, std::uint64_t right)
            {
                std::uint64_t product = 0;
                // The builtin returns true when the product does not fit. For example, 4096 times
                // 2^52 is 2^64, which would wrap to 0 and is returned as kMaxFigure instead.
                return __builtin_mul_overflow(left, right, &product) ? kMaxFigure : product;
            }

            std::uint64_t SaturatingSum(std::uint64_t left, std::uint64_t right)
            {
                // Comparing with the room left keeps the check itself from wrapping. Once a sum
                // has reached kMaxFigure it stays there, since no room is left.
                return right > kMaxFigure - left ? kMaxFigure : left + right;
            }

            // The pointer still belongs to the volume's partition, so use it only while the volume
            // is held. Null covers "FS_NONE" as well as a missing file system.
            const VolumeFileSystem* FindFileSystem(const LayoutVolume& volume)
            {
                return HasFileSystem(volume) ? volume.Partition->FileSystem.get() : nullptr;
            }

            // Flags are bytes, and any value but 0 counts as set. An area without a partition has
            // no flag set.
            bool Flag(const LayoutVolume& volume, std::uint8_t VolumePartition::*flag)
            {
                return volume.Partition && (*volume.Partition).*flag != 0;
            }

            template <class Figure>
            std::uint64_t Sum(
                const std::vector<boost::shared_ptr<LayoutVolume>>& volumes, bool useFileSystem, Figure figure)
            {
                std::uint64_t sum = 0;
                for (const boost::shared_ptr<LayoutVolume>& volume : volumes)
                    if (volume)
                        sum = SaturatingSum(sum, figure(*volume, useFileSystem));
                return sum;
            }

            Common::WString NoFileSystemText() { return Common::GetMessageString(Common::Msg::NoFileSystemName); }
        }

        bool HasFileSystem(const LayoutVolume& volume)
        {
            // The order matters: each pointer is tested before the next operand goes through it.
            return volume.Partition && volume.Partition->FileSystem &&
                volume.Partition->FileSystem->TypeName != u"FS_NONE";
        }

        std::uint64_t GetVolumeSize(const LayoutVolume& volume, bool useFileSystem)
        {
            const VolumeFileSystem* fileSystem = useFileSystem ? FindFileSystem(volume) : nullptr;
            return fileSystem ? SaturatingProduct(fileSystem->UnitSize, fileSystem->TotalUnits) : volume.RawSize;
        }

        std::uint64_t GetVolumeFreeSpace(const LayoutVolume& volume, bool useFileSystem)
        {
            if (!useFileSystem)
                return volume.RawSize;
            if (const VolumeFileSystem* fileSystem = FindFileSystem(volume))
                return SaturatingProduct(fileSystem->UnitSize, fileSystem->FreeUnits);
            // A volume without a usable file system counts as wholly occupied.
            return volume.Partition ? 0 : volume.RawSize;
        }

        std::uint64_t GetVolumeOccupiedSpace(const LayoutVolume& volume, bool useFileSystem)
        {
            // With 4096-byte units, 1000 in total and 250 free, this is 4096000 - 1024000 =
            // 3072000. Without useFileSystem both figures are the raw size, so the result is 0.
            const std::uint64_t size = GetVolumeSize(volume, useFileSystem);
            const std::uint64_t free = GetVolumeFreeSpace(volume, useFileSystem);
            return free > size ? 0 : size - free;
        }

        std::uint64_t SumVolumeSizes(const std::vector<boost::shared_ptr<LayoutVolume>>& volumes, bool useFileSystem)
        {
            return Sum(volumes, useFileSystem, &GetVolumeSize);
        }

        std::uint64_t SumVolumeOccupiedSpace(
            const std::vector<boost::shared_ptr<LayoutVolume>>& volumes, bool useFileSystem)
        {
            return Sum(volumes, useFileSystem, &GetVolumeOccupiedSpace);
        }

        Common::WString GetMountPoint(const LayoutVolume& volume)
        {
            return volume.Partition ? volume.Partition->MountPoint : Common::WString();
        }

        std::uint8_t GetDriveLetter(const LayoutVolume& volume)
        {
            const Common::WString mountPoint = GetMountPoint(volume);
            // For example, "C" gives 67, while "C:" has two units and gives 0.
            return mountPoint.size() == 1 ? static_cast<std::uint8_t>(mountPoint[0] & 0xFF) : 0;
        }

        bool IsVolumeActive(const LayoutVolume& volume) { return Flag(volume, &VolumePartition::IsActive); }
        bool IsVolumePrimary(const LayoutVolume& volume) { return Flag(volume, &VolumePartition::IsPrimary); }
        bool IsVolumeSystem(const LayoutVolume& volume) { return Flag(volume, &VolumePartition::IsSystem); }
        bool IsVolumeBootable(const LayoutVolume& volume) { return Flag(volume, &VolumePartition::IsBootable); }

        Common::WString GetFileSystemDisplayName(const LayoutVolume& volume, bool upperCase)
        {
            const VolumeFileSystem* fileSystem = FindFileSystem(volume);
            if (!fileSystem)
                return NoFileSystemText();
            // The name is a copy, so upper-casing it leaves the layout data alone. With an empty
            // TypeText, "FS_EXT4FS" gives "Ext 4", or "EXT 4" in upper case.
            Common::WString name =
                fileSystem->TypeText.empty() ? FileSystemCodeToName(fileSystem->TypeName) : fileSystem->TypeText;
            if (name.empty())
                return NoFileSystemText();
            if (upperCase)
                Common::ToUpper(name);
            return name;
        }

        Common::WString FileSystemCodeToName(const Common::WString& code)
        {
            // The comparison is exact, case included, so "fs_ntfs" finds no row.
            for (const FileSystemName& row : FileSystemNames)
                if (row.Code == code)
                    return row.DisplayName;
            return u"None";
        }
    }
}
