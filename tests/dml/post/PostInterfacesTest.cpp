/*
 * Pins the virtual table position of the methods that the post interfaces declare, by comparing
 * the slot taken from a member pointer with a fixed number. Inserting or reordering a virtual
 * method shifts these numbers and fails the test.
 */
#include "dml/post/DataGateway.h"
#include "dml/post/Disposable.h"
#include "dml/post/PostOffice.h"
#include "support/VirtualSlot.h"

#include <gtest/gtest.h>

#include <type_traits>

using TestSupport::VirtualSlot;

// Every layer of the read stack implements these; their entries must stay
// where they are.
TEST(PostInterfacesTest, VirtualOrder)
{
    // The first method listed for an interface has slot 2. In the Itanium C++ ABI a virtual
    // destructor declared first takes two entries, 0 and 1.
    EXPECT_EQ(2U, VirtualSlot(&Dml::PostOffice::Subscribe));
    EXPECT_EQ(3U, VirtualSlot(&Dml::PostOffice::Report));
    EXPECT_EQ(2U, VirtualSlot(&Dml::PostOfficeRegistry::Register));
    EXPECT_EQ(3U, VirtualSlot(&Dml::PostOfficeRegistry::Unregister));
    EXPECT_EQ(2U, VirtualSlot(&Dml::ReportReader::Read));
    EXPECT_EQ(2U, VirtualSlot(&Dml::Subscription::Read));
    EXPECT_EQ(2U, VirtualSlot(&Dml::SubscriptionReader::Appeared));
    EXPECT_EQ(3U, VirtualSlot(&Dml::SubscriptionReader::Changed));
    EXPECT_EQ(4U, VirtualSlot(&Dml::SubscriptionReader::Disappeared));
    EXPECT_EQ(2U, VirtualSlot(&Dml::Disposable::Dispose));
    EXPECT_EQ(2U, VirtualSlot(&Dml::DisposeManager::Add));
    EXPECT_EQ(3U, VirtualSlot(&Dml::DisposeManager::Remove));
    EXPECT_EQ(2U, VirtualSlot(&Dml::DataGateway::SetView));
    EXPECT_EQ(3U, VirtualSlot(&Dml::DataGateway::Register));
    EXPECT_EQ(4U, VirtualSlot(&Dml::DataGateway::Update));
    EXPECT_EQ(5U, VirtualSlot(&Dml::DataGateway::Unregister));
    EXPECT_EQ(2U, VirtualSlot(&Dml::DataView::Lock));
    EXPECT_EQ(3U, VirtualSlot(&Dml::DataView::SetStaticContent));
    EXPECT_EQ(4U, VirtualSlot(&Dml::DataView::SetDynamicContent));
    static_assert(!std::is_copy_constructible<Dml::PostOffice>::value, "interfaces are not copyable");
    // Deleting a derived object through an interface pointer is undefined unless the interface has
    // a virtual destructor.
    static_assert(std::has_virtual_destructor<Dml::Subscription>::value, "owned through the interface");
}
