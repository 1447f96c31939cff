#pragma once

#include "common/Types.h"
#include "items/Item.h"
#include "items/ItemKey.h"
#include "items/ItemType.h"
#include "por/PropertyName.h"
#include "por/UnitFactory.h"
#include "providers/base/DiskLayout.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The items of one machine's disk view: disks, groups of dynamic disks,
// volumes and free-space areas. A LocalID is the encoded own name, "@" and the
// encoded machine LocalID; "@" is escaped inside both parts, so the last "@"
// separates them.
namespace Qarn
{
    namespace Pvk
    {
        // The four disk-view types with the machine type they hang under; all
        // four are set.
        struct DiskItemTypes
        {
            std::string MachineTypeId;
            boost::shared_ptr<const Zel::ItemType> Disk;
            boost::shared_ptr<const Zel::ItemType> Volume;
            boost::shared_ptr<const Zel::ItemType> FreeSpace;
            boost::shared_ptr<const Zel::ItemType> DiskGroup;
        };

        // What the items of one machine are built from; the factory is not
        // owned.
        struct DiskBuildContext
        {
            Por::Construction::UnitFactory* Factory;
            Common::WString MachineLocalId;
            DiskItemTypes Types;
        };

        typedef std::vector<boost::shared_ptr<Zel::Item>> DiskItemList;

        // Appends in layout order: per scheme its disk (or dynamic group)
        // items, then its volumes' items. Items appended before a failure stay.
        void BuildDiskItems(const DiskBuildContext& context, const DiskLayout& layout, const DiskObjectNameList& names,
            DiskItemList& items);

        // Null for an empty name.
        boost::shared_ptr<Zel::Item> MakeDiskItem(const DiskBuildContext& context, const LayoutDisk& disk,
            const Common::WString& name, std::uint32_t ordinal, const Zel::ItemKey& parent);
        // The group is named by the scheme's Guid; the name is not used.
        boost::shared_ptr<Zel::Item> MakeDiskGroupItem(const DiskBuildContext& context, const PartitionScheme& scheme,
            const Common::WString& name, const Zel::ItemKey& parent);

        Common::WString MakeDiskLocalId(const Common::WString& ownName, const Common::WString& machineLocalId);
        // A machine key's own LocalID, else the decoded text after the last
        // "@"; a malformed escape throws the URI error 0x260005.
        Common::WString GetMachineLocalId(const DiskItemTypes& types, const Zel::ItemKey& key);

        void AddUInt64Property(Por::Construction::Unit& unit, const Por::PropertyName& name, std::uint64_t value,
            Por::Construction::UnitFactory& factory);
        // "MachineID": the machine key in its unit form.
        void AddMachineIdProperty(
            Por::Construction::Unit& unit, const Zel::ItemKey& machineKey, Por::Construction::UnitFactory& factory);
    }
}
