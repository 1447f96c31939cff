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
            // Clustered ESX servers are hosts only; other clustered servers
            // are both.
            bool IsServer(const InstanceManagement::Instance& instance)
            {
                return !(HasVirtualCluster(instance) && IsEsxInstance(instance));
            }

            class VirtualServersProviderAddOn : public InstanceItemProviderAddOn
            {
            public:
                explicit VirtualServersProviderAddOn(bool centralized)
                    : InstanceItemProviderAddOn("Pvk::VirtualServersProviderAddOn", 1, centralized)
                {
                }

                std::string GetItemTypeId() const override { return kServerTypeId; }

                std::vector<std::string> GetParentTypeIds() const override
                {
                    return std::vector<std::string>(1, kHostsAndClustersTypeId);
                }

                std::vector<Zel::ItemKey> GetParentKeys(const InstanceManagement::Instance&) const override
                {
                    return std::vector<Zel::ItemKey>(1, GetHostsAndClustersGroupKey());
                }

                std::uint32_t GetInstanceType() const override { return kServerInstanceType; }

                optional_type<InstanceManagement::ParameterConditionList> GetParameterFilter() const override
                {
                    return MakeTypeFilter({u"vmwesx", u"mshyperv"});
                }

                InstanceManagement::InstancePredicate GetInstancePredicate() const override { return IsServer; }

                std::auto_ptr<Zel::Item> CreateItem(const InstanceManagement::Instance& instance) override
                {
                    return BuildItem(MakeServerItem, instance);
                }
            };
        }

        void CreateVirtualServersProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized)
        {
            addon.reset(new VirtualServersProviderAddOn(centralized));
        }
    }
}
