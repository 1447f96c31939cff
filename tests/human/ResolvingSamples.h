/*
 * Builds the store and host that the resolving tests run against, and makes a provider over them.
 * The seeded store holds the items, wraps the store's post office and offers the chosen components
 * through its host; the provider function then starts the add-on's factory on that host. A seeded
 * store must be created before the provider made from it and kept while that provider is in use.
 */
#pragma once

// A store seeded with a machine under the all-machines root, a disk "0" with
// volume "C" and a disk group with volume "D"; component 272 offers a
// recording decorator over its office, 317 the stored root key.

#include "human/resolving/DiskViewExpertFactory.h"
#include "human/resolving/ResolvingAddon.h"
#include "items/ItemProviderAddOn.h"
#include "items/ItemSamples.h"
#include "items/ItemType.h"
#include "providers/base/RootKeyProvider.h"
#include "providers/base/InventoryConstants.h"
#include "standins/HostContext.h"
#include "standins/RootKeyProvider.h"
#include "support/ItemStoreFixture.h"
#include "support/RecordingItemConsumers.h"
#include "support/RecordingPostOffice.h"

#include <gtest/gtest.h>

#include <memory>

namespace ResolvingSamples
{
    using ItemSamples::Key;
    using ItemSamples::SharedUnit;
    using Qarn::Zel::ItemKey;

    // The local IDs differ from the names stored below, such as vol-C against C, so a check on the
    // ID proves that the path was matched by name and led to the right item.
    inline ItemKey VmKey() { return Key(u"vm1-id", Qarn::Pvk::kMachineTypeId); }
    inline ItemKey DiskKey() { return Key(u"disk-0", Qarn::Pvk::kDiskTypeId); }
    inline ItemKey VolumeCKey() { return Key(u"vol-C", Qarn::Pvk::kVolumeTypeId); }
    inline ItemKey GroupKey() { return Key(u"group", Qarn::Pvk::kDiskGroupTypeId); }
    inline ItemKey VolumeDKey() { return Key(u"vol-D", Qarn::Pvk::kVolumeTypeId); }

    // Bit flags to be combined with |. kAll is 1 | 2 = 3 and leaves out 4, which registers the
    // root key component without offering its interface and is meant as a replacement for 2.
    enum Components : unsigned
    {
        kWithPostOffice = 1,
        kWithRootKeys = 2,
        kWithRootKeysWithoutInterface = 4,
        kAll = kWithPostOffice | kWithRootKeys
    };

    // Member order matters: office is built from store, so store comes first, and host comes last
    // so that it is destroyed before the office and rootKeys it points to.
    struct SeededStore
    {
        explicit SeededStore(unsigned components = kAll)
            : office(store.GetPostOffice()), rootKeys(Qarn::Pvk::GetAllMachinesGroupKey())
        {
            // Stores one item under a single parent. A failed store is recorded as a test failure
            // but does not stop the seeding.
            auto put = [this](const ItemKey& key, const Common::WString& name, const ItemKey& parent) {
                EXPECT_TRUE(
                    store.StoreItem(*ItemSamples::MakeItem(key, name, {parent}, Samples::UnitPtr(), name)).Succeeded());
            };
            // Parents go in before their children. The tree gives vm1/0/C for vol-C, while vol-D
            // hangs under the group named Dynamic.
            put(VmKey(), u"vm1", Qarn::Pvk::GetAllMachinesGroupKey());
            put(DiskKey(), u"0", VmKey());
            put(VolumeCKey(), u"C", DiskKey());
            put(GroupKey(), u"Dynamic", VmKey());
            put(VolumeDKey(), u"D", GroupKey());
            if (components & kWithPostOffice)
                host.Add(ComponentManagement::kPostOfficeComponentId, std::make_unique<Host::Component>())
                    .Offer<Dml::PostOffice>(&office);
            if (components & kWithRootKeys)
                host.Add(Qarn::Pvk::kRootKeyProviderComponentId, std::make_unique<Host::Component>())
                    .Offer<Qarn::Pvk::RootKeyProviderComponent>(&rootKeys);
            // Uses the same component ID as the branch above, so a lookup finds the component but
            // not the interface.
            if (components & kWithRootKeysWithoutInterface)
                host.Add(Qarn::Pvk::kRootKeyProviderComponentId, std::make_unique<Host::Component>());
        }

        TestSupport::ItemStoreFixture store;
        TestSupport::RecordingPostOffice office;
        Host::RootKeyProvider rootKeys;
        Host::HostContext host;
    };

    // The agent disk-view provider of the default session over the store.
    inline std::auto_ptr<Qarn::Zel::ItemProvider> MakeDiskViewProvider(SeededStore& seeded)
    {
        const std::auto_ptr<Core::Addon> addon = Qarn::Human::CreateResolvingAddon(
            std::auto_ptr<Qarn::Human::ExpertFactory>(new HumanResolving::Virtual::AgentDiskViewExpertFactory));
        // The string must name the same type as the static_cast, which checks nothing at run time;
        // change both together.
        Qarn::Zel::ItemProviderFactoryAddOn* part =
            static_cast<Qarn::Zel::ItemProviderFactoryAddOn*>(addon->Cast("PN4Qarn3Zel24ItemProviderFactoryAddOnE"));
        EXPECT_NE(nullptr, part);
        Qarn::Zel::ItemProviderFactory* factory = nullptr;
        EXPECT_TRUE(part->Start(&seeded.host, factory).Succeeded());
        // The provider refers to nothing of the add-on.
        return factory->CreateItemProvider(SharedUnit(), &seeded.host);
    }
}
