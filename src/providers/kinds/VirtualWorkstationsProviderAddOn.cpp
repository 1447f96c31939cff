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
            class VirtualWorkstationsProviderAddOn : public InstanceItemProviderAddOn
            {
            public:
                explicit VirtualWorkstationsProviderAddOn(bool centralized)
                    : InstanceItemProviderAddOn("Pvk::VirtualWorkstationsProviderAddOn", 1, centralized)
                {
                }

                std::string GetItemTypeId() const override { return kWorkstationTypeId; }

                std::vector<std::string> GetParentTypeIds() const override
                {
                    return std::vector<std::string>(1, kWorkstationsTypeId);
                }

                std::vector<Zel::ItemKey> GetParentKeys(const InstanceManagement::Instance&) const override
                {
                    return std::vector<Zel::ItemKey>(1, GetWorkstationsGroupKey());
                }

                std::uint32_t GetInstanceType() const override { return kServerInstanceType; }

                optional_type<InstanceManagement::ParameterConditionList> GetParameterFilter() const override
                {
                    return MakeTypeFilter({u"vmww", u"msvpc", u"parallelsw", u"xen", u"kvm", u"rhev"});
                }

                std::auto_ptr<Zel::Item> CreateItem(const InstanceManagement::Instance& instance) override
                {
                    return BuildItem(MakeServerItem, instance);
                }
            };
        }

        void CreateVirtualWorkstationsProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized)
        {
            addon.reset(new VirtualWorkstationsProviderAddOn(centralized));
        }
    }
}
