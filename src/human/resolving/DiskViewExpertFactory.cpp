#include "human/resolving/DiskViewExpertFactory.h"

#include "human/resolving/ResolvingAddon.h"
#include "providers/base/InventoryConstants.h"

namespace HumanResolving
{
    namespace Virtual
    {
        namespace
        {
            const char kAgentFactoryId[] = "98E07ADC-C249-4B34-9F7D-71B822F40148";

            Common::Guid ParseAgentFactoryId()
            {
                Common::Guid id = {};
                // The constant always parses.
                Common::GuidFromString(id, kAgentFactoryId);
                return id;
            }
        }

        const Qarn::Zel::ItemKey& GetMachinesRootKey()
        {
            static const Qarn::Zel::ItemKey key(
                u"21D50E40-6A05-4e7a-91C1-944C1330C693", Qarn::Pvk::kMachinesRootTypeId);
            return key;
        }

        const Qarn::Zel::ItemKey& GetKosHostsAndClustersRootKey()
        {
            static const Qarn::Zel::ItemKey key(u"72332D91-48C9-4780-91D7-DB3C5BAD6879", kKosHostsAndClustersTypeId);
            return key;
        }

        const Qarn::Zel::ItemKey& GetKosWorkstationsRootKey()
        {
            static const Qarn::Zel::ItemKey key(u"D8179D8A-5E25-4850-8F6F-0ECAD69A959E", kKosWorkstationsTypeId);
            return key;
        }

        Qarn::Human::ExpertTypeInfo DiskViewExpertFactory::DescribeType(
            Qarn::Human::ResolutionContext&, Por::Construction::UnitFactory& factory)
        {
            const DiskViewParameters parameters = GetParameters();
            Qarn::Human::ResolutionTypeDescription description(parameters.DiskViewType, kDiskViewProtocol);
            description.FixedResolveRoots.push_back(parameters.MachinesRoot);
            description.ResponsibilityLayer.push_back(parameters.MachineType);
            description.ResponsibilityLayer.push_back(Qarn::Pvk::kDiskTypeId);
            description.ResponsibilityLayer.push_back(Qarn::Pvk::kVolumeTypeId);
            description.ResolveShadowLayer.push_back(Qarn::Pvk::kDiskTypeId);
            description.ResolveShadowLayer.push_back(Qarn::Pvk::kDiskGroupTypeId);
            return Qarn::Human::MakeExpertTypeInfo(description, factory);
        }

        AgentDiskViewExpertFactory::AgentDiskViewExpertFactory() : DiskViewExpertFactory(ParseAgentFactoryId()) {}

        DiskViewParameters AgentDiskViewExpertFactory::GetParameters() const
        {
            DiskViewParameters parameters;
            parameters.DiskViewType = kDiskViewTypeId;
            parameters.MachinesRoot = Qarn::Pvk::GetAllMachinesGroupKey();
            parameters.MachineType = Qarn::Pvk::kMachineTypeId;
            return parameters;
        }

        std::auto_ptr<Core::Addon> CreateResolvingAddon()
        {
            std::auto_ptr<Qarn::Human::ExpertFactory> factory(new AgentDiskViewExpertFactory);
            return Qarn::Human::CreateResolvingAddon(factory);
        }
    }
}
