#include "providers/base/MachineAttributes.h"

#include "common/Guid.h"
#include "items/InstanceUnits.h"
#include "items/human/ResolutionTraits.h"
#include "providers/base/AttributeWriters.h"
#include "providers/base/InstanceParameters.h"
#include "providers/base/InventoryConstants.h"
#include "serialization/StringVectorUnit.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const Por::PropertyName kMachineAttributes("MachineAttributes");
            const Por::PropertyName kAvailableOperations("AvailableOperations");
            const Por::PropertyName kBackup("Backup");
            const Por::PropertyName kHostVersion("HostVersion");
            const Por::PropertyName kCPUs("CPUs");
            const Por::PropertyName kMemory("Memory");
            const Por::PropertyName kPath("Path");
            const Por::PropertyName kOperatingSystem("OperatingSystem");
            const Por::PropertyName kState("State");
            const Por::PropertyName kBackupStatus("BackupStatus");
            const Por::PropertyName kVMHostName("VMHostName");
            const Por::PropertyName kUri("Uri");
            const Por::PropertyName kIsReplicated("IsReplicated");
            const Por::PropertyName kVmFeature("VmFeature");
            const Por::PropertyName kBackupRestrictions("BackupRestrictions");
            const Por::PropertyName kInfrastructuralId("InfrastructuralId");
            const Por::PropertyName kVirtualCluster("VirtualCluster");
            const Por::PropertyName kVirtualClusterName("VirtualClusterName");
            const Por::PropertyName kAgentIDs("AgentIDs");
            const Por::PropertyName kSimultaneousBackupEnabled("SimultaneousBackupEnabled");
            const Por::PropertyName kSequentialBackupSeparationEnabled("SequentialBackupSeparationEnabled");

            typedef std::auto_ptr<Por::Construction::Unit> OwnedUnit;

            void AddParameter(Por::Construction::Unit& unit, const Por::PropertyName& name,
                const InstanceManagement::Instance& instance, const Common::WString& parameter,
                Por::Construction::UnitFactory& factory)
            {
                AddStringProperty(unit, name, GetParameterValue(instance, parameter), factory);
            }

            void AddParameterList(Por::Construction::Unit& unit, const Por::PropertyName& name,
                const InstanceManagement::Instance& instance, const Common::WString& parameter,
                Por::Construction::UnitFactory& factory)
            {
                AddUnitProperty(unit, name,
                    Por::Serialization::SerializeStringVector(GetParameterValues(instance, parameter), factory),
                    factory);
            }

            std::uint16_t MachineStateCode(const Common::WString& state)
            {
                for (const MachineState& row : MachineStateTable)
                    if (state == row.Name)
                        return row.Code;
                return 0;
            }

            OwnedUnit MakeTemplates(
                const InstanceManagement::Instance& instance, Por::Construction::UnitFactory& factory)
            {
                OwnedUnit templates = factory.CreateComposite();
                AddTemplateSource(*templates, "Unique ID", Common::GuidToWideString(instance.ID), factory);
                AddTemplateSource(*templates, "Machine Name", instance.FullPath, factory);
                AddTemplateSource(*templates, "Virtual Machine Name", instance.FullPath, factory);
                AddTemplateSource(
                    *templates, "Virtualization Server Type", GetParameterValue(instance, u"Type"), factory);
                return templates;
            }
        }

        std::auto_ptr<Zel::Item> MakeMachineItem(const InstanceManagement::Instance& instance, const Zel::ItemKey& key,
            const std::vector<Zel::ItemKey>& parents, Por::Construction::UnitFactory& factory)
        {
            return MakeAttributedItem(instance, key, parents, MakeMachineAttributes(instance, factory));
        }

        std::auto_ptr<Por::Construction::Unit> MakeMachineAttributes(
            const InstanceManagement::Instance& instance, Por::Construction::UnitFactory& factory)
        {
            OwnedUnit unit = factory.CreateComposite();
            AddMarkerTrait(*unit, kMachineAttributes, factory);
            AddUnitProperty(*unit, AttributeNames::Templates, MakeTemplates(instance, factory), factory);

            OwnedUnit operations = factory.CreateComposite();
            AddBoolProperty(*operations, kBackup, true, factory);
            AddUnitProperty(*unit, kAvailableOperations, operations, factory);

            const Common::WString path = GetParameterValue(instance, u"Path");
            const Common::WString infrastructuralId = GetParameterValue(instance, u"InfrastructuralId");
            Human::WideStringList names;
            names.push_back(instance.FullPath);
            names.push_back(Common::GuidToWideString(instance.ID));
            names.push_back(path);
            if (!infrastructuralId.empty())
                names.push_back(infrastructuralId);
            Human::SetItemAlternativeNames(*unit, names, factory);

            AddHostVersion(*unit, GetHostVersion(instance), factory);
            AddParameter(*unit, AttributeNames::Name, instance, u"Name", factory);
            AddU16Property(
                *unit, AttributeNames::Type, VirtualizationTypeCode(GetParameterValue(instance, u"Type")), factory);
            AddU16Property(*unit, kCPUs,
                static_cast<std::uint16_t>(ParseParameterNumber(GetParameterValue(instance, u"CPUs"))), factory);
            AddUnitProperty(*unit, kMemory,
                factory.CreateValue(
                    static_cast<unsigned long long>(ParseParameterNumber(GetParameterValue(instance, u"Memory")))),
                factory);
            AddParameter(*unit, kPath, instance, u"Path", factory);
            AddParameter(*unit, kOperatingSystem, instance, u"OperatingSystem", factory);
            AddU16Property(*unit, kState, MachineStateCode(GetParameterValue(instance, u"State")), factory);
            AddUnitProperty(*unit, kBackupStatus, factory.CreateValue(instance.BackupStatus), factory);
            AddParameter(*unit, kVMHostName, instance, u"VMHostName", factory);
            AddParameter(*unit, kUri, instance, u"Uri", factory);
            AddBoolProperty(*unit, AttributeNames::HasAgent, HasAgent(instance), factory);
            AddBoolProperty(*unit, kIsReplicated,
                instance.Type == kMachineInstanceType && HasParameter(instance, u"SourceArchive"), factory);
            AddParameterList(*unit, kVmFeature, instance, u"VmFeature", factory);
            AddParameterList(*unit, kBackupRestrictions, instance, u"BackupRestrictions", factory);

            Zel::AddLastBackupAttribute(*unit, instance, factory);

            if (!infrastructuralId.empty())
                AddStringProperty(*unit, kInfrastructuralId, infrastructuralId, factory);
            if (HasParameter(instance, u"VirtualCluster"))
            {
                AddParameter(*unit, kVirtualCluster, instance, u"VirtualCluster", factory);
                AddParameter(*unit, kVirtualClusterName, instance, u"ComputeResource", factory);
            }
            AddAgentIDs(*unit, instance, factory);
            return unit;
        }

        std::uint16_t VirtualizationTypeCode(const Common::WString& hypervisor)
        {
            std::uint16_t number = kUnlistedHypervisor;
            for (const HypervisorCode& row : HypervisorCodes)
                if (hypervisor == row.Code)
                {
                    number = row.Number;
                    break;
                }
            for (const VirtualizationType& row : VirtualizationTypeTable)
                if (row.Hypervisor == number)
                    return row.Attribute;
            return kUnlistedHypervisor;
        }

        bool HasAgent(const InstanceManagement::Instance& instance)
        {
            return HasParameter(instance, u"HostID") || HasParameter(instance, u"AgentID");
        }

        void AddAgentIDs(Por::Construction::Unit& unit, const InstanceManagement::Instance& instance,
            Por::Construction::UnitFactory& factory)
        {
            if (HasParameter(instance, u"AgentID"))
                AddParameterList(unit, kAgentIDs, instance, u"AgentID", factory);
        }

        Common::WString GetHostVersion(const InstanceManagement::Instance& instance)
        {
            return HasParameter(instance, u"HostVersion") ? GetParameterValue(instance, u"HostVersion")
                                                          : Common::WString(u"10.0.0");
        }

        void AddHostVersion(
            Por::Construction::Unit& unit, const Common::WString& version, Por::Construction::UnitFactory& factory)
        {
            AddStringProperty(unit, kHostVersion, version, factory);
        }

        void AddSimultaneousBackupEnabled(Por::Construction::Unit& unit, Por::Construction::UnitFactory& factory)
        {
            AddBoolProperty(unit, kSimultaneousBackupEnabled, true, factory);
        }

        void AddSequentialBackupSeparationEnabled(
            Por::Construction::Unit& unit, Por::Construction::UnitFactory& factory)
        {
            AddBoolProperty(unit, kSequentialBackupSeparationEnabled, true, factory);
        }
    }
}
