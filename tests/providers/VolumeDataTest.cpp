/*
 * Checks the functions that turn a disk layout's volumes into sizes, names, mount points and flags
 * for display. Rows of plain values go through Make, which builds a LayoutVolume with or without a
 * partition and file system, and the results are compared with figures worked out in the tables.
 * The tables concentrate on the edges: areas lacking a partition or file system, inconsistent unit
 * counts, products and sums over 64 bits, and codes that nearly match.
 */
#include "providers/base/VolumeData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using namespace Qarn::Pvk;

    // Sizes and sums that don't fit in 64 bits stop at this value instead of wrapping.
    const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The localized text for an area without a file system. It is distinct from the table's
    // "None", or "NONE" in upper case, which stands for a file system whose code isn't listed.
    const Common::WString kNone = u"\u041D\u0435\u0442";

    // A flat description of a volume. When partition is false, only rawSize has an effect; when
    // fileSystem is false, the unit figures, code and name are ignored.
    struct Shape
    {
        std::uint64_t rawSize;
        bool partition;
        bool fileSystem;
        std::uint64_t unitSize, totalUnits, freeUnits;
        Common::WString code, name, mountPoint;
        std::uint8_t active, primary, system, bootable;
    };

    // Leaves Partition or FileSystem unset where the shape says so, since their absence is itself
    // one of the cases under test.
    LayoutVolume Make(const Shape& shape)
    {
        LayoutVolume volume;
        volume.RawSize = shape.rawSize;
        if (!shape.partition)
            return volume;
        volume.Partition.reset(new VolumePartition);
        volume.Partition->MountPoint = shape.mountPoint;
        volume.Partition->IsActive = shape.active;
        volume.Partition->IsPrimary = shape.primary;
        volume.Partition->IsSystem = shape.system;
        volume.Partition->IsBootable = shape.bootable;
        if (shape.fileSystem)
        {
            volume.Partition->FileSystem.reset(new VolumeFileSystem);
            volume.Partition->FileSystem->UnitSize = shape.unitSize;
            volume.Partition->FileSystem->TotalUnits = shape.totalUnits;
            volume.Partition->FileSystem->FreeUnits = shape.freeUnits;
            volume.Partition->FileSystem->TypeName = shape.code;
            volume.Partition->FileSystem->TypeText = shape.name;
        }
        return volume;
    }

    // The raw size is fixed at 1000, so a result of 1000 shows that the raw size was used, and
    // other values show that the units were.
    Shape FileSystem(std::uint64_t unitSize, std::uint64_t totalUnits, std::uint64_t freeUnits,
        const Common::WString& code, const Common::WString& name = u"")
    {
        return {1000, true, true, unitSize, totalUnits, freeUnits, code, name, u"", 0, 0, 0, 0};
    }

    // Keeps the low byte of each code unit, which makes codes and Latin names readable in failure
    // output; Cyrillic text doesn't survive it.
    std::string Narrow(const Common::WString& text) { return std::string(text.begin(), text.end()); }

    // Figures asked as the disk item provider asks them: file system and
    // upper case.
    TEST(VolumeDataTest, FiguresAndTypeOfAreas)
    {
        // Size is unit size times total units: 4096 * 1000000 = 4096000000, of which 4096 * 250000
        // = 1024000000 is free. Without a file system the raw size counts, as all free if there is
        // no partition (5000) and all occupied if there is one (7000). FS_NONE counts as no file
        // system only in that exact spelling. A volume's own name wins over its code, and upper
        // case may lengthen it, as the sharp s becomes "SS".
        const struct
        {
            const char* what;
            Shape shape;
            bool hasFileSystem;
            std::uint64_t size, free, occupied;
            Common::WString type;
        } cases[] = {
            {"NTFS volume", FileSystem(4096, 1000000, 250000, u"FS_NTFS"), true, 4096000000ULL, 1024000000ULL,
                3072000000ULL, u"NTFS"},
            {"free-space area", {5000, false, false, 0, 0, 0, u"", u"", u"", 0, 0, 0, 0}, false, 5000, 5000, 0, kNone},
            {"FS_NONE", FileSystem(4096, 10, 5, u"FS_NONE"), false, 1000, 0, 1000, kNone},
            {"partition without file system", {7000, true, false, 0, 0, 0, u"", u"", u"", 0, 0, 0, 0}, false, 7000, 0,
                7000, kNone},
            {"code name", FileSystem(512, 8, 2, u"FS_EXT4FS"), true, 4096, 1024, 3072, u"EXT 4"},
            {"own name", FileSystem(512, 8, 8, u"FS_EXT4FS", u"my ext"), true, 4096, 4096, 0, u"MY EXT"},
            {"unlisted code", FileSystem(1, 3, 1, u"FS_ZFS"), true, 3, 1, 2, u"NONE"},
            {"FS_NONE in another case", FileSystem(2, 3, 0, u"fs_none"), true, 6, 0, 6, u"NONE"},
            {"FS_NONE with a blank", FileSystem(2, 3, 0, u"FS_NONE "), true, 6, 0, 6, u"NONE"},
            {"sharp s", FileSystem(1, 1, 0, u"FS_NTFS", u"\u00DF"), true, 1, 0, 1, u"SS"},
            // Inconsistent disk data: figures neither wrap nor go negative.
            {"free over total", FileSystem(4096, 10, 11, u"FS_NTFS"), true, 40960, 45056, 0, u"NTFS"},
            {"size over 2^64", FileSystem(1ULL << 32, 1ULL << 33, 1, u"FS_XFS"), true, kMax, 1ULL << 32,
                kMax - (1ULL << 32), u"XFS"},
            {"free over 2^64", FileSystem(1ULL << 32, 1ULL << 33, 1ULL << 33, u"FS_XFS"), true, kMax, kMax, 0, u"XFS"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            const LayoutVolume volume = Make(c.shape);
            EXPECT_EQ(HasFileSystem(volume), c.hasFileSystem);
            // Size and free space are limited separately. With 11 of 10 units free, the size is
            // 40960 and the free space 45056, while the occupied space is 0 instead of a wrapped
            // difference. For 2^32 * 2^33 = 2^65 bytes, the size stops at kMax and the occupied
            // space is taken from that.
            EXPECT_EQ(GetVolumeSize(volume, true), c.size);
            EXPECT_EQ(GetVolumeOccupiedSpace(volume, true), c.occupied);
            EXPECT_EQ(GetVolumeFreeSpace(volume, true), c.free);
            EXPECT_EQ(Narrow(GetFileSystemDisplayName(volume, true)), Narrow(c.type));
            // Without the file system's figures an area is its raw size, unoccupied.
            EXPECT_EQ(GetVolumeSize(volume, false), c.shape.rawSize);
            EXPECT_EQ(GetVolumeOccupiedSpace(volume, false), 0U);
        }
    }

    // With false, a listed code gives the table's spelling and an own name comes back unchanged.
    // The text for no file system is the same with either flag.
    TEST(VolumeDataTest, DisplayNameKeepsItsCaseOnRequest)
    {
        EXPECT_EQ(GetFileSystemDisplayName(Make(FileSystem(1, 1, 0, u"FS_EXT4FS")), false), u"Ext 4");
        EXPECT_EQ(GetFileSystemDisplayName(Make(FileSystem(1, 1, 0, u"FS_NTFS", u"\u00DFx")), false), u"\u00DFx");
        EXPECT_EQ(GetFileSystemDisplayName(Make(FileSystem(1, 1, 0, u"FS_NONE")), false), kNone);
    }

    TEST(VolumeDataTest, MountPointLetterAndFlags)
    {
        // A drive letter comes only from a mount point of exactly one character: "C" gives 67,
        // "C:" and a path give 0. Just the low byte is kept, so U+0143 gives 0x43. Flags are true
        // for nonzero values, 2 and 255 included, and false without a partition.
        const struct
        {
            Shape shape;
            Common::WString mountPoint;
            std::uint8_t letter;
            bool active, primary, system, bootable;
        } cases[] = {
            {{1, false, false, 0, 0, 0, u"", u"", u"", 0, 0, 0, 0}, u"", 0, false, false, false, false},
            {{1, true, false, 0, 0, 0, u"", u"", u"C", 1, 0, 0, 0}, u"C", 67, true, false, false, false},
            {{1, true, false, 0, 0, 0, u"", u"", u"C:", 0, 2, 0, 0}, u"C:", 0, false, true, false, false},
            {{1, true, false, 0, 0, 0, u"", u"", u"/mnt/data", 0, 0, 255, 0}, u"/mnt/data", 0, false, false, true,
                false},
            {{1, true, true, 1, 1, 0, u"FS_NTFS", u"", u"\u0143", 0, 0, 0, 1}, u"\u0143", 0x43, false, false, false,
                true},
            {{1, true, false, 0, 0, 0, u"", u"", u"", 0, 0, 0, 0}, u"", 0, false, false, false, false},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(Narrow(c.mountPoint));
            const LayoutVolume volume = Make(c.shape);
            EXPECT_EQ(GetMountPoint(volume), c.mountPoint);
            EXPECT_EQ(GetDriveLetter(volume), c.letter);
            EXPECT_EQ(IsVolumeActive(volume), c.active);
            EXPECT_EQ(IsVolumePrimary(volume), c.primary);
            EXPECT_EQ(IsVolumeSystem(volume), c.system);
            EXPECT_EQ(IsVolumeBootable(volume), c.bootable);
        }
    }

    TEST(VolumeDataTest, GroupSums)
    {
        typedef std::vector<boost::shared_ptr<LayoutVolume>> Volumes;
        // Each call makes a separate shared volume, so the two freeArea entries below are distinct
        // objects.
        auto shared = [](const Shape& shape) { return boost::shared_ptr<LayoutVolume>(new LayoutVolume(Make(shape))); };
        // One below the maximum, so two of them overflow. A plain 64-bit sum would wrap to kMax -
        // 3; the expected result is kMax.
        const Shape freeArea = {kMax - 1, false, false, 0, 0, 0, u"", u"", u"", 0, 0, 0, 0};
        const struct
        {
            const char* what;
            Volumes volumes;
            std::uint64_t size, occupied;
        } cases[] = {
            {"no areas", {}, 0, 0},
            {"volume and free space",
                {shared(FileSystem(4096, 1000000, 250000, u"FS_NTFS")),
                    shared({500, false, false, 0, 0, 0, u"", u"", u"", 0, 0, 0, 0})},
                4096000500ULL, 3072000000ULL},
            {"null entries count nothing", {boost::shared_ptr<LayoutVolume>(), shared(FileSystem(1, 5, 1, u"FS_JFS"))},
                5, 4},
            {"sizes stop at the largest value", {shared(freeArea), shared(freeArea)}, kMax, 0},
            {"occupied stops at the largest value",
                {shared(FileSystem(1ULL << 32, 1ULL << 33, 0, u"FS_XFS")), shared(FileSystem(1, 10, 0, u"FS_XFS"))},
                kMax, kMax},
        };
        // Null entries are skipped and an empty group sums to 0. In the last row the first volume
        // alone already reaches kMax, and adding 10 has to stay there instead of wrapping to 9.
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(SumVolumeSizes(c.volumes, true), c.size);
            EXPECT_EQ(SumVolumeOccupiedSpace(c.volumes, true), c.occupied);
        }
    }

    // Repeats the name table row by row, so the order of entries is checked as well as their
    // texts.
    TEST(VolumeDataTest, FileSystemNamesInTableOrder)
    {
        const struct
        {
            Common::WString code, name, upper;
        } rows[] = {{u"FS_NONE", u"None", u""}, {u"FS_REISER4", u"Reiser 4", u"REISER 4"},
            {u"FS_REISERFS", u"Reiser", u"REISER"}, {u"FS_JFS", u"JFS", u"JFS"}, {u"FS_EXT4FS", u"Ext 4", u"EXT 4"},
            {u"FS_EXT3FS", u"Ext 3", u"EXT 3"}, {u"FS_EXT2FS", u"Ext 2", u"EXT 2"},
            {u"FS_HFSPLUS", u"HFS plus", u"HFS PLUS"}, {u"FS_XFS", u"Xfs", u"XFS"}, {u"FS_NTFS", u"NTFS", u"NTFS"},
            {u"FS_HPFS", u"HPFS", u"HPFS"}, {u"FS_FAT16", u"FAT 16", u"FAT 16"}, {u"FS_FAT32", u"FAT 32", u"FAT 32"},
            {u"FS_EXFAT", u"Ex FAT", u"EX FAT"}, {u"FS_LINUXSWAP", u"Linux Swap", u"LINUX SWAP"},
            {u"FS_REFS", u"ReFS", u"REFS"}, {u"FS_ORACLEASM", u"OracleASM", u"ORACLEASM"}};
        // Stops the build when the table gains or loses a row without the same change here, which
        // also keeps the loop's index within both arrays.
        static_assert(sizeof rows / sizeof rows[0] == kFileSystemNameCount, "every row");
        for (std::size_t i = 0; i < kFileSystemNameCount; ++i)
        {
            SCOPED_TRACE(Narrow(rows[i].code));
            EXPECT_EQ(FileSystemNames[i].Code, rows[i].code);
            EXPECT_EQ(FileSystemNames[i].DisplayName, rows[i].name);
            EXPECT_EQ(FileSystemCodeToName(rows[i].code), rows[i].name);
            // Row 0 is FS_NONE, which the display name treats as no file system and answers with
            // kNone. It has no upper-case form to compare, hence the blank in its last column.
            if (i > 0)
            {
                EXPECT_EQ(GetFileSystemDisplayName(Make(FileSystem(1, 1, 0, rows[i].code)), true), rows[i].upper);
            }
        }
        // The lookup needs an exact match: an empty code, a trailing blank or another case falls
        // back to "None", the same text that FS_NONE gives.
        EXPECT_EQ(FileSystemCodeToName(u""), u"None");
        EXPECT_EQ(FileSystemCodeToName(u"FS_NTFS "), u"None");
        EXPECT_EQ(FileSystemCodeToName(u"fs_ntfs"), u"None");
    }
}
