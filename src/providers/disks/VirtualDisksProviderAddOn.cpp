#include "providers/disks/VirtualDisksProviderAddOn.h"

#include "cluster/InstanceManager.h"
#include "common/AsyncService.h"
#include "core/ComponentLocator.h"
#include "providers/base/DiskBrowser.h"
#include "providers/base/DiskManager.h"
#include "providers/base/InventoryConstants.h"
#include "providers/base/NamedItemProviderAddOn.h"
#include "providers/disks/DiskItemProvider.h"

#include <boost/shared_ptr.hpp>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            class VirtualDisksProviderAddOn : public NamedItemProviderAddOn
            {
            public:
                VirtualDisksProviderAddOn()
                    : NamedItemProviderAddOn("Pvk::VirtualDisksProviderAddOn", 1U),
                      m_typeIds{kMachineTypeId, kDiskTypeId, kVolumeTypeId, kFreeSpaceTypeId, kDiskGroupTypeId}
                {
                }

                void Stop() override
                {
                    Zel::ItemProviderAddOnBase::Stop();
                    m_browser.reset();
                    TraceStopped();
                }

            protected:
                std::auto_ptr<Zel::ItemProvider> CreateItemProvider(
                    ComponentManagement::HostContext* hostContext) override
                {
                    const ComponentManagement::ComponentLocator locator(hostContext);
                    if (!m_browser)
                    {
                        InstanceManagement::InstanceManager& instances =
                            ComponentManagement::GetComponentInterface<InstanceManagement::InstanceManager>(
                                locator, ComponentManagement::kInstanceManagerComponentId);
                        DiskManagement::DiskManager& disks =
                            ComponentManagement::GetComponentInterface<DiskManagement::DiskManager>(
                                locator, ComponentManagement::kDiskManagerComponentId);
                        m_browser.reset(new VirtualDiskBrowser(&instances, CreateDiskBrowser(&disks)));
                    }
                    Async::Service* const service = Common::GetAsyncService();
                    Por::Construction::UnitFactory& factory = locator.GetUnitFactory();
                    std::auto_ptr<Zel::ItemProvider> provider =
                        CreateDiskItemProvider(MakeDiskItemTypes(m_typeIds, factory), m_browser, factory, service);
                    TraceStarted();
                    return provider;
                }

            private:
                const DiskTypeIds m_typeIds;
                // Shared with the provider's requests, which may outlive a Stop.
                boost::shared_ptr<DiskBrowser> m_browser;
            };
        }

        void CreateVirtualDisksProviderAddOn(std::auto_ptr<Core::Addon>& addon)
        {
            addon.reset(new VirtualDisksProviderAddOn);
        }
    }
}
