#include "core/ComponentLocator.h"
#include "items/human/ResolutionTraits.h"
#include "providers/clusteraware/FailoverClusterAwareProvider.h"
#include "providers/base/InstanceParameters.h"
#include "providers/base/InventoryConstants.h"
#include "providers/base/MachineAttributes.h"
#include "providers/kinds/InstanceItemProviderAddOn.h"
#include "providers/kinds/InstanceKinds.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            class VirtualMachinesProviderAddOn : public InstanceItemProviderAddOn
            {
            public:
                explicit VirtualMachinesProviderAddOn(bool centralized)
                    : InstanceItemProviderAddOn("Pvk::VirtualMachinesProviderAddOn", 1, centralized)
                {
                }

                std::string GetItemTypeId() const override { return kMachineTypeId; }

                std::vector<std::string> GetParentTypeIds() const override
                {
                    return {kAllMachinesTypeId, kServerTypeId, kClusterTypeId};
                }

                // A clustered ESX machine is under its cluster, not its
                // server; a Hyper-V machine is under its cluster only when
                // centralized.
                std::vector<Zel::ItemKey> GetParentKeys(const InstanceManagement::Instance& instance) const override
                {
                    std::vector<Zel::ItemKey> parents(1, GetAllMachinesGroupKey());
                    const Common::WString type = GetParameterValue(instance, kTypeParameter);
                    const bool clustered = HasVirtualCluster(instance);
                    if (!(clustered && type == u"vmwesx") && HasParameter(instance, kServerParameter))
                        parents.push_back(Zel::ItemKey(GetParameterValue(instance, kServerParameter), kServerTypeId));
                    if (!IsCentralized() && type == u"mshyperv")
                        return parents;
                    if (clustered)
                        parents.push_back(
                            Zel::ItemKey(GetParameterValue(instance, kVirtualClusterParameter), kClusterTypeId));
                    return parents;
                }

                std::uint32_t GetInstanceType() const override { return kMachineInstanceType; }

                std::auto_ptr<Por::Construction::Unit> CreateTypeExtensions() const override
                {
                    Por::Construction::UnitFactory& factory = UnitFactory();
                    std::auto_ptr<Por::Construction::Unit> extensions =
                        InstanceItemProviderAddOn::CreateTypeExtensions();
                    AddSimultaneousBackupEnabled(*extensions, factory);
                    AddSequentialBackupSeparationEnabled(*extensions, factory);
                    Human::SetTypeAlternativeNames(*extensions, Human::WideStringList(1, u"vm"), factory);
                    Human::SetResolveRoots(*extensions, Human::StringList(1, kMachineTypeId), factory);
                    return extensions;
                }

                std::auto_ptr<Zel::Item> CreateItem(const InstanceManagement::Instance& instance) override
                {
                    return BuildItem(MakeMachineItem, instance);
                }

            protected:
                // Machines that only a stored failover cluster knows still
                // resolve. The start line is written before the post office
                // is looked up, so a start can trace and still fail.
                std::auto_ptr<Zel::ItemProvider> CreateItemProvider(
                    ComponentManagement::HostContext* hostContext) override
                {
                    const boost::shared_ptr<Zel::ItemProvider> instances(
                        InstanceItemProviderAddOn::CreateItemProvider(hostContext).release());
                    const ComponentManagement::ComponentLocator locator(hostContext);
                    Dml::PostOffice* const postOffice = locator.GetPostOffice();
                    Por::Construction::UnitFactory& factory = locator.GetUnitFactory();
                    return CreateFailoverClusterAwareProvider(instances, postOffice, &factory);
                }
            };
        }

        void CreateVirtualMachinesProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized)
        {
            addon.reset(new VirtualMachinesProviderAddOn(centralized));
        }
    }
}
