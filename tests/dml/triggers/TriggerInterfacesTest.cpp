#include "dml/store/TriggerProcessor.h"
#include "dml/triggers/DisposableTriggerRegistry.h"
#include "dml/triggers/ExtensionBranch.h"
#include "dml/triggers/ExtensionConfig.h"
#include "dml/triggers/ExtensionSubscription.h"
#include "dml/triggers/Trigger.h"
#include "support/VirtualSlot.h"

#include <gtest/gtest.h>

#include <type_traits>

using TestSupport::VirtualSlot;

namespace
{
    // Reaches the protected release step.
    class DisposableRegistryProbe : public Dml::DisposableTriggerRegistry
    {
    public:
        using Dml::DisposableTriggerRegistry::OnDispose;
    };
}

// Clients implement triggers and hold the registries; the extension classes
// are called through their bases. Their entries must stay where they are.
TEST(TriggerInterfacesTest, VirtualOrder)
{
    using namespace Dml;
    EXPECT_EQ(2U, VirtualSlot(&Trigger::OnObjectCreated));
    EXPECT_EQ(3U, VirtualSlot(&Trigger::OnObjectUpdated));
    EXPECT_EQ(4U, VirtualSlot(&Trigger::OnObjectDeleted));
    EXPECT_EQ(5U, VirtualSlot(&Trigger::Describe));
    EXPECT_EQ(2U, VirtualSlot(&TriggerContext::GetObjectRegistry));
    EXPECT_EQ(3U, VirtualSlot(&TriggerContext::GetInformationDesk));
    EXPECT_EQ(2U, VirtualSlot(&TriggerRegistry::Register));
    EXPECT_EQ(3U, VirtualSlot(&TriggerRegistry::Unregister));
    EXPECT_EQ(2U, VirtualSlot(&TriggerProcessor::Process));
    EXPECT_EQ(2U, VirtualSlot(&TriggerCollection::Visit));
    EXPECT_EQ(2U, VirtualSlot(&TriggerVisitor::Visit));
    EXPECT_EQ(2U, VirtualSlot(&DisposableTriggerRegistry::Register));
    EXPECT_EQ(3U, VirtualSlot(&DisposableTriggerRegistry::Unregister));
    EXPECT_EQ(4U, VirtualSlot(&DisposableRegistryProbe::OnDispose));

    EXPECT_EQ(2U, VirtualSlot(&ChildHolderFactory::MakeChildHolder));
    EXPECT_EQ(2U, VirtualSlot(&ExtensionConfig::MakeChildHolder));
    EXPECT_EQ(3U, VirtualSlot(&ExtensionConfig::GetUnitFactory));
    EXPECT_EQ(4U, VirtualSlot(&ExtensionConfig::GetPostOffice));
    EXPECT_EQ(5U, VirtualSlot(&ExtensionConfig::IsValidParent));
    EXPECT_EQ(6U, VirtualSlot(&ExtensionConfig::GetTraitName));
    EXPECT_EQ(7U, VirtualSlot(&ExtensionConfig::MakeReferenceUnit));

    // The reader operations have entries of their own after Reset.
    EXPECT_EQ(2U, VirtualSlot(&ExtensionBranchHolder::Execute));
    EXPECT_EQ(3U, VirtualSlot(&ExtensionBranchHolder::TakeResult));
    EXPECT_EQ(4U, VirtualSlot(&ExtensionBranchHolder::Reset));
    EXPECT_EQ(5U, VirtualSlot(&ExtensionBranchHolder::Read));
    EXPECT_EQ(6U, VirtualSlot(&ExtensionBranchHolder::Appeared));
    EXPECT_EQ(7U, VirtualSlot(&ExtensionBranchHolder::Changed));
    EXPECT_EQ(8U, VirtualSlot(&ExtensionBranchHolder::Disappeared));

    EXPECT_EQ(2U, VirtualSlot(&ExtensionSubscription::Read));
    EXPECT_EQ(3U, VirtualSlot(&ExtensionSubscription::Appeared));
    EXPECT_EQ(4U, VirtualSlot(&ExtensionSubscription::Changed));
    EXPECT_EQ(5U, VirtualSlot(&ExtensionSubscription::Disappeared));

    static_assert(std::is_base_of<Async::Action, ExtensionBranchHolder>::value, "started as an action");
    static_assert(std::has_virtual_destructor<Trigger>::value, "destroyed through the interface");
    static_assert(!std::is_copy_constructible<TriggerRegistry>::value, "interfaces are not copyable");
}
