/*
 * Turns server and cluster instances into items by filling a composite unit with a marker trait
 * and properties, then passing it to MakeAttributedItem as the last step. Values come from the
 * instance's parameters or straight from its fields. The type number and agent entries go through
 * the helpers of MachineAttributes.h, so these items agree with the machine items on both.
 */
#include "providers/base/ServerAttributes.h"

#include "common/Guid.h"
#include "providers/base/AttributeWriters.h"
#include "providers/base/InstanceParameters.h"
#include "providers/base/MachineAttributes.h"
#include "serialization/StringVectorUnit.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const Por::PropertyName kServerAttributes("ServerAttributes");
            const Por::PropertyName kClusterAttributes("ClusterAttributes");
            const Por::PropertyName kVendor("Vendor");
            const Por::PropertyName kVersion("Version");
            const Por::PropertyName kVSSupportedFirmware("VSSupportedFirmware");
            const Por::PropertyName kID("ID");

            typedef std::auto_ptr<Por::Construction::Unit> OwnedUnit;

            // Shared by both item kinds. The hypervisor name in "Type" is written as its number,
            // and a name without a row is written as 10 rather than left out.
            void AddType(Por::Construction::Unit& unit, const InstanceManagement::Instance& instance,
                Por::Construction::UnitFactory& factory)
            {
                AddU16Property(
                    unit, AttributeNames::Type, VirtualizationTypeCode(GetParameterValue(instance, u"Type")), factory);
            }
        }

        std::auto_ptr<Zel::Item> MakeServerItem(const InstanceManagement::Instance& instance, const Zel::ItemKey& key,
            const std::vector<Zel::ItemKey>& parents, Por::Construction::UnitFactory& factory)
        {
            OwnedUnit unit = factory.CreateComposite();
            AddMarkerTrait(*unit, kServerAttributes, factory);

            // The template source goes into its own composite first, which is complete before it
            // becomes a property of the item's unit.
            OwnedUnit templates = factory.CreateComposite();
            AddTemplateSource(*templates, "Virtual Host Name", instance.FullPath, factory);
            AddUnitProperty(*unit, AttributeNames::Templates, templates, factory);

            // This property is the "Name" parameter, while the template source above and the
            // displayed name use FullPath, so the two texts can differ.
            AddStringProperty(*unit, AttributeNames::Name, GetParameterValue(instance, u"Name"), factory);
            AddType(*unit, instance, factory);
            AddStringProperty(*unit, kVendor, GetParameterValue(instance, u"Vendor"), factory);
            AddStringProperty(*unit, kVersion, GetParameterValue(instance, u"Version"), factory);
            AddBoolProperty(*unit, AttributeNames::HasAgent, HasAgent(instance), factory);

            // The values keep their order and duplicates. Without any value the list stays empty,
            // but the property is still added.
            std::vector<std::uint16_t> firmware;
            for (const Common::WString& value : GetParameterValues(instance, u"VSSupportedFirmware"))
                firmware.push_back(static_cast<std::uint16_t>(ParseParameterNumber(value)));
            AddUnitProperty(*unit, kVSSupportedFirmware, SerializeU16Vector(firmware, factory), factory);

            AddAgentIDs(*unit, instance, factory);
            return MakeAttributedItem(instance, key, parents, unit);
        }

        std::auto_ptr<Zel::Item> MakeClusterItem(const InstanceManagement::Instance& instance, const Zel::ItemKey& key,
            const std::vector<Zel::ItemKey>& parents, Por::Construction::UnitFactory& factory)
        {
            // Unlike a server item, a cluster item has no templates, vendor, version or firmware.
            // Its "Name" is FullPath instead of a parameter, and its "ID" is the text of the
            // instance's GUID.
            OwnedUnit unit = factory.CreateComposite();
            AddMarkerTrait(*unit, kClusterAttributes, factory);
            AddStringProperty(*unit, AttributeNames::Name, instance.FullPath, factory);
            AddType(*unit, instance, factory);
            AddStringProperty(*unit, kID, Common::GuidToWideString(instance.ID), factory);
            AddBoolProperty(*unit, AttributeNames::HasAgent, HasAgent(instance), factory);
            AddAgentIDs(*unit, instance, factory);
            return MakeAttributedItem(instance, key, parents, unit);
        }

        std::auto_ptr<Por::Construction::Unit> SerializeU16Vector(
            const std::vector<std::uint16_t>& values, Por::Construction::UnitFactory& factory)
        {
            return Por::Serialization::SerializeNumberVector(values, factory);
        }
    }
}
