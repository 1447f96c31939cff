#include "providers/base/InventoryConstants.h"
#include "providers/base/ServerAttributes.h"
#include "providers/kinds/InstanceItemProviderAddOn.h"
#include "providers/kinds/InstanceKinds.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            class VirtualClustersProviderAddOn : public InstanceItemProviderAddOn
            {
            public:
                explicit VirtualClustersProviderAddOn(bool centralized)
                    : InstanceItemProviderAddOn("Pvk::VirtualClustersProviderAddOn", 1, centralized)
                {
                }

                std::string GetItemTypeId() const override { return kClusterTypeId; }

                std::vector<std::string> GetParentTypeIds() const override
                {
                    return std::vector<std::string>(1, kHostsAndClustersTypeId);
                }

                std::vector<Zel::ItemKey> GetParentKeys(const InstanceManagement::Instance&) const override
                {
                    return std::vector<Zel::ItemKey>(1, GetHostsAndClustersGroupKey());
                }

                std::uint32_t GetInstanceType() const override { return kClusterInstanceType; }

                // Component 129 is not asked for Hyper-V clusters.
                optional_type<InstanceManagement::ParameterConditionList> GetParameterFilter() const override
                {
                    if (IsCentralized())
                        return MakeTypeFilter({u"vmwesx", u"mshyperv"});
                    return MakeTypeFilter({u"vmwesx"});
                }

                std::auto_ptr<Zel::Item> CreateItem(const InstanceManagement::Instance& instance) override
                {
                    return BuildItem(MakeClusterItem, instance);
                }
            };
        }

        void CreateVirtualClustersProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized)
        {
            addon.reset(new VirtualClustersProviderAddOn(centralized));
        }
    }
}
