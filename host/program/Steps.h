// The steps of the host program's report after the browse: the add-ons
// started and stopped, the post office checked, the tree stored, the
// machines only a failover cluster knows resolved, a machine's change
// followed, the protector's selection and a disk-view path resolved.
#pragma once

#include "Subjects.h"

#include "core/Addon.h"
#include "core/ComponentLocator.h"
#include "standins/HostContext.h"

namespace Qarn
{
    namespace Pvk
    {
        class Protector;
    }
    namespace Zel
    {
        class ItemProviderFactory;
    }
}

namespace HostProgram
{
    const std::int32_t kHostTraceLevel = 2;

    // One line: the add-on, its interfaces, and a failed initialisation.
    void Report(Core::Addon& addon, Core::AddonLoaderProvider& loaderProvider);

    // What the started add-ons handed out.
    struct Started
    {
        std::vector<ServingProvider> providers;
        Qarn::Zel::ItemProviderFactory* factory = nullptr;
        Qarn::Pvk::Protector* protector = nullptr;
    };

    // Starts the add-on through each interface it has; an item provider it
    // hands out joins the browse with the types it reports.
    bool Start(Core::Addon& addon, Host::HostContext& context, Started& started);
    void Stop(Core::Addon& addon);

    // Whether component 272 serves back the clusters stored in it; the
    // result as a report text.
    std::string CheckPostOffice(Host::InventoryContext& context, bool& served);

    // As a host keeps what it browsed: every type the providers serve, then
    // every item seen, in 272.
    bool StoreBrowsed(const std::vector<ServingProvider>& providers, const Tree& tree, Host::InventoryContext& context);

    // Each machine only a failover cluster knows, through the provider of
    // machines.
    bool ResolveClusterOnly(const std::vector<ServingProvider>& providers, const Host::Inventory& inventory);

    // Subscribes to the children of the machine's first parent, changes its
    // "State" through 129 and waits, bounded, for its ItemChanged.
    bool Subscribe(
        const std::vector<ServingProvider>& providers, Host::InventoryContext& context, const Subjects& subjects);

    // The protector's ID and types, and one machine included through its
    // selection over the host's recording target.
    bool Protect(Qarn::Pvk::Protector* protector, const Tree& tree);

    // The path, or the subjects' disk-view path, resolved through a
    // provider of the resolving factory.
    bool ResolvePath(Qarn::Zel::ItemProviderFactory* factory, Host::HostContext& context, const Common::WString& path,
        const Subjects& subjects);
}
