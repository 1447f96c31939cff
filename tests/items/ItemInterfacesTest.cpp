#include "items/Hierarchy.h"
#include "items/Item.h"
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
    EXPECT_EQ(2U, VirtualSlot(&Item::Key));
    EXPECT_EQ(3U, VirtualSlot(&Item::PathElement));
    EXPECT_EQ(4U, VirtualSlot(&Item::DisplayedName));
    EXPECT_EQ(5U, VirtualSlot(&Item::Data));
    EXPECT_EQ(6U, VirtualSlot(&Item::Parents));
    EXPECT_EQ(7U, VirtualSlot(&Item::Clone));
    EXPECT_EQ(2U, VirtualSlot(&ItemProvider::ReportProvidedTypes));
    EXPECT_EQ(3U, VirtualSlot(&ItemProvider::ResolveItem));
    EXPECT_EQ(4U, VirtualSlot(&ItemProvider::SubscribeOnItem));
    EXPECT_EQ(5U, VirtualSlot(&ItemProvider::FindChild));
    EXPECT_EQ(6U, VirtualSlot(&ItemProvider::ReportChildren));
    EXPECT_EQ(7U, VirtualSlot(&ItemProvider::SubscribeOnChildren));
    EXPECT_EQ(2U, VirtualSlot(&ItemConsumer::Consume));
    EXPECT_EQ(2U, VirtualSlot(&ItemTypeProcessor::Process));
    EXPECT_EQ(2U, VirtualSlot(&ItemTypeIDProcessor::Process));
    EXPECT_EQ(2U, VirtualSlot(&ItemUpdateSubscription::ReadUpdates));
    EXPECT_EQ(2U, VirtualSlot(&ItemUpdateConsumer::ItemAppeared));
    EXPECT_EQ(3U, VirtualSlot(&ItemUpdateConsumer::ItemChanged));
    EXPECT_EQ(4U, VirtualSlot(&ItemUpdateConsumer::ItemDisappeared));
    EXPECT_EQ(2U, VirtualSlot(&Hierarchy::RootKey));
    EXPECT_EQ(3U, VirtualSlot(&Hierarchy::FindItemType));
    EXPECT_EQ(4U, VirtualSlot(&Hierarchy::ReportItemTypes));
    EXPECT_EQ(5U, VirtualSlot(&Hierarchy::ResolveItem));
    EXPECT_EQ(6U, VirtualSlot(&Hierarchy::ReportChildren));
    EXPECT_EQ(2U, VirtualSlot(&HierarchyRouter::Route));
    EXPECT_EQ(2U, VirtualSlot(&ItemProviderAddOn::Start));
    EXPECT_EQ(3U, VirtualSlot(&ItemProviderAddOn::Stop));
    EXPECT_EQ(2U, VirtualSlot(&ItemProviderFactory::ID));
    EXPECT_EQ(3U, VirtualSlot(&ItemProviderFactory::CreateItemProvider));
    EXPECT_EQ(2U, VirtualSlot(&ItemProviderFactoryAddOn::Start));
    EXPECT_EQ(3U, VirtualSlot(&ItemProviderFactoryAddOn::Stop));

    // After the destructors and the four add-on operations.
    EXPECT_EQ(2U, VirtualSlot(&ItemProviderAddOnBase::Cast));
    EXPECT_EQ(5U, VirtualSlot(&ItemProviderAddOnBase::Initialize));
    EXPECT_EQ(6U, VirtualSlot(&ItemProviderAddOnBase::Start));
    EXPECT_EQ(7U, VirtualSlot(&ItemProviderAddOnBase::Stop));
    EXPECT_EQ(8U, VirtualSlot(&SlotProbe::CreateItemProvider));

    static_assert(!std::is_copy_constructible<ItemProvider>::value, "interfaces are not copyable");
    static_assert(!std::is_copy_constructible<ItemProviderAddOnBase>::value, "add-ons are not copyable");
    static_assert(std::has_virtual_destructor<ItemTypeIDProcessor>::value, "destroyed through the interface");
}
