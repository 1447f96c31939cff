#include "providers/disks/DiskItems.h"

#include "common/Guid.h"
#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"
#include "common/Text.h"
#include "items/ItemUnits.h"
#include "items/ReadOnlyItem.h"
#include "items/human/ResolutionTraits.h"
#include "por/UnitUtilities.h"
#include "providers/base/AttributeWriters.h"
#include "providers/base/VolumeData.h"
#include "uri/Uri.h"

#include <memory>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            // "&", "=" and "+" stay literal; everything that could split or
            // end a LocalID part is escaped.
            const std::uint32_t kLocalIdEncoding = Uri::kKeepAmpersand | Uri::kKeepEquals | Uri::kKeepPlus;
            const Common::WChar kPartSeparator = u'@';
            const Common::WChar kDynamicSchemeType[] = u"PS_DYNAMIC";

            const Por::PropertyName kMachineID("MachineID");
            const Por::PropertyName kVolumeSize("VolumeSize");
            const Por::PropertyName kDiskNumber("DiskNumber");
            const Por::PropertyName kVolumeOccupiedSpace("VolumeOccupiedSpace");
            const Por::PropertyName kMountPoint("MountPoint");
            const Por::PropertyName kLetter("Letter");
            const Por::PropertyName kIsActive("IsActive");
            const Por::PropertyName kIsBootable("IsBootable");
            const Por::PropertyName kIsPrimary("IsPrimary");
            const Por::PropertyName kIsSystem("IsSystem");

            const DiskObjectName* FindName(const DiskObjectNameList& names, std::uint32_t number)
            {
                for (const DiskObjectName& name : names)
                {
                    if (name.Number == number)
                        return &name;
                }
                return nullptr;
            }

            Zel::ItemKey MakeMachineKey(const DiskBuildContext& context)
            {
                return Zel::ItemKey(context.MachineLocalId, context.Types.MachineTypeId);
            }

            // Every item names its machine, whatever its parent.
            std::auto_ptr<Por::Construction::Unit> MakeData(
                const DiskBuildContext& context, const Zel::ItemKey& machineKey)
            {
                std::auto_ptr<Por::Construction::Unit> data = context.Factory->CreateComposite();
                AddMachineIdProperty(*data, machineKey, *context.Factory);
                return data;
            }

            boost::shared_ptr<Zel::Item> MakeItem(const Common::WString& ownName, const std::string& typeId,
                const DiskBuildContext& context, const Zel::ItemKey& parent, const Common::WString& displayedName,
                std::auto_ptr<Por::Construction::Unit> data)
            {
                const Zel::ItemKey key(MakeDiskLocalId(ownName, context.MachineLocalId), typeId);
                return boost::shared_ptr<Zel::Item>(
                    new Zel::ReadOnlyItem(key, key.LocalID, std::vector<Zel::ItemKey>(1, parent), displayedName,
                        std::auto_ptr<Por::View::Unit>(data.release())));
            }

            boost::shared_ptr<Zel::Item> MakeVolumeItem(const DiskBuildContext& context, const LayoutVolume& volume,
                const Common::WString& name, const Zel::ItemKey& machineKey, const Zel::ItemKey& parent)
            {
                Por::Construction::UnitFactory& factory = *context.Factory;
                std::auto_ptr<Por::Construction::Unit> data = MakeData(context, machineKey);
                AddUInt64Property(*data, kVolumeSize, GetVolumeSize(volume, true), factory);
                AddUInt64Property(*data, kVolumeOccupiedSpace, GetVolumeOccupiedSpace(volume, true), factory);
                const Common::WString mountPoint = GetMountPoint(volume);
                AddStringProperty(*data, kMountPoint, mountPoint, factory);
                AddUnitProperty(
                    *data, kLetter, factory.CreateValue(static_cast<unsigned char>(GetDriveLetter(volume))), factory);
                AddBoolProperty(*data, kIsActive, IsVolumeActive(volume), factory);
                AddBoolProperty(*data, kIsBootable, IsVolumeBootable(volume), factory);
                AddBoolProperty(*data, kIsPrimary, IsVolumePrimary(volume), factory);
                AddBoolProperty(*data, kIsSystem, IsVolumeSystem(volume), factory);
                AddStringProperty(*data, AttributeNames::Type, GetFileSystemDisplayName(volume, true), factory);
                if (!mountPoint.empty())
                    Human::SetItemAlternativeNames(*data, Human::WideStringList(1, mountPoint), factory);

                const std::string& typeId =
                    volume.Partition ? context.Types.Volume->ID() : context.Types.FreeSpace->ID();
                return MakeItem(name, typeId, context, parent, volume.DisplayName, data);
            }
        }

        void AddUInt64Property(Por::Construction::Unit& unit, const Por::PropertyName& name, std::uint64_t value,
            Por::Construction::UnitFactory& factory)
        {
            AddUnitProperty(unit, name, factory.CreateValue(static_cast<unsigned long long>(value)), factory);
        }

        void AddMachineIdProperty(
            Por::Construction::Unit& unit, const Zel::ItemKey& machineKey, Por::Construction::UnitFactory& factory)
        {
            AddUnitProperty(unit, kMachineID, Zel::SerializeItemKey(machineKey, factory), factory);
        }

        Common::WString MakeDiskLocalId(const Common::WString& ownName, const Common::WString& machineLocalId)
        {
            Common::WString localId = Uri::Encode(ownName, kLocalIdEncoding);
            localId.push_back(kPartSeparator);
            localId += Uri::Encode(machineLocalId, kLocalIdEncoding);
            return localId;
        }

        Common::WString GetMachineLocalId(const DiskItemTypes& types, const Zel::ItemKey& key)
        {
            if (key.ItemType == types.MachineTypeId)
                return key.LocalID;
            const Common::WString::size_type separator = key.LocalID.rfind(kPartSeparator);
            if (separator == Common::WString::npos)
                return Uri::Decode(key.LocalID);
            return Uri::Decode(key.LocalID.substr(separator + 1));
        }

        boost::shared_ptr<Zel::Item> MakeDiskItem(const DiskBuildContext& context, const LayoutDisk& disk,
            const Common::WString& name, std::uint32_t ordinal, const Zel::ItemKey& parent)
        {
            if (name.empty())
                return boost::shared_ptr<Zel::Item>();
            Por::Construction::UnitFactory& factory = *context.Factory;
            std::auto_ptr<Por::Construction::Unit> data = MakeData(context, MakeMachineKey(context));
            AddUInt64Property(*data, kVolumeSize, disk.Size, factory);
            AddUInt64Property(*data, kDiskNumber, disk.DiskNumber, factory);
            Human::SetItemAlternativeNames(
                *data, Human::WideStringList(1, Common::FormatUnsigned64(disk.DiskNumber)), factory);
            const Common::WString displayedName =
                Core::ReplaceNumberArgument(Common::GetMessageString(Common::Msg::DiskDisplayName), ordinal);
            return MakeItem(name, context.Types.Disk->ID(), context, parent, displayedName, data);
        }

        boost::shared_ptr<Zel::Item> MakeDiskGroupItem(const DiskBuildContext& context, const PartitionScheme& scheme,
            const Common::WString& /*name*/, const Zel::ItemKey& parent)
        {
            Por::Construction::UnitFactory& factory = *context.Factory;
            std::auto_ptr<Por::Construction::Unit> data = MakeData(context, MakeMachineKey(context));
            AddUInt64Property(*data, kVolumeSize, SumVolumeSizes(scheme.Volumes, true), factory);
            AddUInt64Property(*data, kVolumeOccupiedSpace, SumVolumeOccupiedSpace(scheme.Volumes, true), factory);
            return MakeItem(Common::GuidToWideString(scheme.Guid), context.Types.DiskGroup->ID(), context, parent,
                Common::GetMessageString(Common::Msg::DynamicVolumesDisplayName), data);
        }

        void BuildDiskItems(const DiskBuildContext& context, const DiskLayout& layout, const DiskObjectNameList& names,
            DiskItemList& items)
        {
            const Zel::ItemKey machineKey = MakeMachineKey(context);
            std::uint32_t ordinal = 0;
            for (const boost::shared_ptr<PartitionScheme>& scheme : layout.Schemes)
            {
                if (!scheme)
                    continue;
                boost::shared_ptr<Zel::Item> parent;
                if (scheme->SchemeType == kDynamicSchemeType)
                {
                    if (scheme->Volumes.empty())
                        continue;
                    const DiskObjectName* name = FindName(names, scheme->Number);
                    if (name == nullptr)
                        continue;
                    parent = MakeDiskGroupItem(context, *scheme, name->Name, machineKey);
                    items.push_back(parent);
                }
                else
                {
                    for (const boost::shared_ptr<LayoutDisk>& disk : scheme->Disks)
                    {
                        const DiskObjectName* name = disk ? FindName(names, disk->Number) : nullptr;
                        if (name == nullptr)
                            continue;
                        ++ordinal;
                        // An unnamed disk still takes the volumes that follow, so they get no items.
                        parent = MakeDiskItem(context, *disk, name->Name, ordinal, machineKey);
                        if (parent)
                            items.push_back(parent);
                    }
                }
                if (!parent)
                    continue;
                const Zel::ItemKey parentKey = parent->Key();
                for (const boost::shared_ptr<LayoutVolume>& volume : scheme->Volumes)
                {
                    const DiskObjectName* name = volume ? FindName(names, volume->Number) : nullptr;
                    if (name == nullptr || name->Name.empty())
                        continue;
                    items.push_back(MakeVolumeItem(context, *volume, name->Name, machineKey, parentKey));
                }
            }
        }
    }
}
