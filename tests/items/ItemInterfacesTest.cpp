#include "items/Hierarchy.h"
#include "items/ItemConsumers.h"
#include "items/ItemProvider.h"
#include "items/ItemProviderAddOn.h"
#include "items/ItemProviderAddOnBase.h"
#include "items/ItemUpdates.h"
#include "support/VirtualSlot.h"

#include <gtest/gtest.h>

#include <type_traits>

using TestSupport::VirtualSlot;

namespace
{
    class SlotProbe : public Qarn::Zel::ItemProviderAddOnBase
    {
    public:
        using Qarn::Zel::ItemProviderAddOnBase::CreateItemProvider;
    };
}

// The host calls these through their virtual tables: the entries must stay
// where they are.
TEST(ItemInterfacesTest, VirtualOrder)
{
    using namespace Qarn::Zel;
    EXPECT_EQ(2u, VirtualSlot(&ItemProvider::ReportProvidedTypes));
    EXPECT_EQ(3u, VirtualSlot(&ItemProvider::ResolveItem));
    EXPECT_EQ(4u, VirtualSlot(&ItemProvider::SubscribeOnItem));
    EXPECT_EQ(5u, VirtualSlot(&ItemProvider::FindChild));
    EXPECT_EQ(6u, VirtualSlot(&ItemProvider::ReportChildren));
    EXPECT_EQ(7u, VirtualSlot(&ItemProvider::SubscribeOnChildren));
    EXPECT_EQ(2u, VirtualSlot(&ItemConsumer::Consume));
    EXPECT_EQ(2u, VirtualSlot(&ItemTypeProcessor::Process));
    EXPECT_EQ(2u, VirtualSlot(&ItemTypeIDProcessor::Process));
    EXPECT_EQ(2u, VirtualSlot(&ItemUpdateSubscription::ReadUpdates));
    EXPECT_EQ(2u, VirtualSlot(&ItemUpdateConsumer::ItemAppeared));
    EXPECT_EQ(3u, VirtualSlot(&ItemUpdateConsumer::ItemChanged));
    EXPECT_EQ(4u, VirtualSlot(&ItemUpdateConsumer::ItemDisappeared));
    EXPECT_EQ(2u, VirtualSlot(&Hierarchy::RootKey));
    EXPECT_EQ(3u, VirtualSlot(&Hierarchy::FindItemType));
    EXPECT_EQ(4u, VirtualSlot(&Hierarchy::ReportItemTypes));
    EXPECT_EQ(5u, VirtualSlot(&Hierarchy::ResolveItem));
    EXPECT_EQ(6u, VirtualSlot(&Hierarchy::ReportChildren));
    EXPECT_EQ(2u, VirtualSlot(&HierarchyRouter::Route));
    EXPECT_EQ(2u, VirtualSlot(&ItemProviderAddOn::Start));
    EXPECT_EQ(3u, VirtualSlot(&ItemProviderAddOn::Stop));
    EXPECT_EQ(2u, VirtualSlot(&ItemProviderFactory::ID));
    EXPECT_EQ(3u, VirtualSlot(&ItemProviderFactory::CreateItemProvider));
    EXPECT_EQ(2u, VirtualSlot(&ItemProviderFactoryAddOn::Start));
    EXPECT_EQ(3u, VirtualSlot(&ItemProviderFactoryAddOn::Stop));

    // After the destructors and the four add-on operations.
    EXPECT_EQ(2u, VirtualSlot(&ItemProviderAddOnBase::Cast));
    EXPECT_EQ(5u, VirtualSlot(&ItemProviderAddOnBase::Initialize));
    EXPECT_EQ(6u, VirtualSlot(&ItemProviderAddOnBase::Start));
    EXPECT_EQ(7u, VirtualSlot(&ItemProviderAddOnBase::Stop));
    EXPECT_EQ(8u, VirtualSlot(&SlotProbe::CreateItemProvider));

    static_assert(!std::is_copy_constructible<ItemProvider>::value, "interfaces are not copyable");
    static_assert(!std::is_copy_constructible<ItemProviderAddOnBase>::value, "add-ons are not copyable");
    static_assert(std::has_virtual_destructor<ItemTypeIDProcessor>::value, "destroyed through the interface");
}
