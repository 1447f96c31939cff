#include "providers/base/InstanceParameters.h"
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
            class VirtualHostsProviderAddOn : public InstanceItemProviderAddOn
            {
            public:
                explicit VirtualHostsProviderAddOn(bool centralized)
                    : InstanceItemProviderAddOn("Pvk::VirtualHostsProviderAddOn", 1, centralized)
                {
                }

                std::string GetItemTypeId() const override { return kHostTypeId; }

                std::vector<std::string> GetParentTypeIds() const override
                {
                    return std::vector<std::string>(1, kClusterTypeId);
                }

                // The predicate admits only instances with a cluster.
                std::vector<Zel::ItemKey> GetParentKeys(const InstanceManagement::Instance& instance) const override
                {
                    return std::vector<Zel::ItemKey>(
                        1, Zel::ItemKey(GetParameterValue(instance, kVirtualClusterParameter), kClusterTypeId));
                }

                std::uint32_t GetInstanceType() const override { return kServerInstanceType; }

                optional_type<InstanceManagement::ParameterConditionList> GetParameterFilter() const override
                {
                    return MakeTypeFilter({u"vmwesx", u"mshyperv"});
                }

                InstanceManagement::InstancePredicate GetInstancePredicate() const override
                {
                    return HasVirtualCluster;
                }

                std::auto_ptr<Zel::Item> CreateItem(const InstanceManagement::Instance& instance) override
                {
                    return BuildItem(MakeServerItem, instance);
                }
            };
        }

        void CreateVirtualHostsProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized)
        {
            addon.reset(new VirtualHostsProviderAddOn(centralized));
        }
    }
}
