#pragma once

#include "common/Error.h"
#include "core/Addon.h"
#include "items/Item.h"
#include "items/ItemKey.h"
#include "por/UnitFactory.h"
#include "updates/RestrainedItemSet.h"
#include "updates/UpdateNotifier.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

// The fixed group items at the top of the virtual inventory: the machines
// root under the host's root item, and below it the groups the instance
// add-ons hang their items under.
namespace Qarn
{
    namespace Pvk
    {
        typedef RestrainedItemSetProvider::EngineTemplate<UpdateNotifier> FolderEngine;
        typedef std::vector<boost::shared_ptr<Zel::Item>> FolderItemList;

        // Its Start needs components 298 and 317 and feeds the folders into
        // an item set of its own, whose provider it hands out; centralized
        // chooses which folder carries the route type.
        void CreateVirtualFoldersProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized);

        // The item with the one parent; the data is taken over and may be
        // empty. Its path element is the key's LocalID.
        std::auto_ptr<Zel::Item> MakeFolderItem(const Zel::ItemKey& key, const Zel::ItemKey& parent,
            const Common::WString& displayedName, std::auto_ptr<Por::View::Unit> data);

        // Machines root, all machines, hosts and clusters, workstations.
        FolderItemList BuildFolderItems(
            const Zel::ItemKey& rootKey, bool centralized, Por::Construction::UnitFactory& factory);

        // Registers one type per distinct key type (its parents' types as
        // parent types), in byte order, then hands every item to the
        // notifier. The first refused type is returned and nothing after it
        // is fed.
        Common::Error FeedFolderItems(
            FolderEngine& engine, const FolderItemList& items, Por::Construction::UnitFactory& factory);
    }
}
