// What the machines add-on does with its instance provider once it has
// built it: share it, find the host's post office and unit factory, and
// wrap it. The add-on's own first step (the instance provider and its start
// line) is tested with the add-on.
#include "providers/clusteraware/FailoverClusterAwareProvider.h"

#include "ClusterAwareDoubles.h"
#include "core/ComponentLocator.h"
#include "core/Errors.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "support/ErrorCode.h"
#include "support/ItemProviderDoubles.h"
#include "support/ItemStoreFixture.h"
#include "support/RecordingItemConsumers.h"

#include <gtest/gtest.h>

namespace
{
    using namespace ClusterAwareDoubles;
    using TestSupport::CatalogueMessageIs;
    using TestSupport::ErrorIs;

    // Steps 2 to 5 of the machines add-on's CreateItemProvider.
    std::auto_ptr<Qarn::Zel::ItemProvider> WrapInstanceProvider(
        std::auto_ptr<Qarn::Zel::ItemProvider> instanceProvider, ComponentManagement::HostContext* host)
    {
        const boost::shared_ptr<Qarn::Zel::ItemProvider> shared(instanceProvider.release());
        const ComponentManagement::ComponentLocator locator(host);
        Dml::PostOffice* postOffice = locator.GetPostOffice();
        Por::Construction::UnitFactory& factory = locator.GetUnitFactory();
        return Qarn::Pvk::CreateFailoverClusterAwareProvider(shared, postOffice, &factory);
    }

    TEST(MachinesWiringTest, WithoutAPostOfficeTheInstanceProviderIsDestroyedAndTheStartFails)
    {
        Host::HostContext withoutComponent;
        Host::HostContext withoutInterface;
        withoutInterface.Add(
            ComponentManagement::kPostOfficeComponentId, std::unique_ptr<Host::Component>(new Host::Component));
        for (Host::HostContext* host : {&withoutComponent, &withoutInterface})
        {
            int destroyed = 0;
            const Common::Error error = TestSupport::ThrownError([&] {
                WrapInstanceProvider(
                    std::auto_ptr<Qarn::Zel::ItemProvider>(new TestSupport::EmptyItemProvider(&destroyed)), host);
            });
            EXPECT_THAT(error,
                ErrorIs(Core::kPostOfficeMissingCode, CatalogueMessageIs(Common::Msg::DataManagementLayerMissing)));
            EXPECT_EQ(destroyed, 1);
        }
    }

    TEST(MachinesWiringTest, TheWrappedProviderResolvesThroughTheHostsPostOffice)
    {
        TestSupport::ItemStoreFixture store;
        Por::Construction::UnitFactory& factory = store.GetFactory();
        std::auto_ptr<Por::Construction::Unit> cluster = Por::Util::CopyUnit(
            *ClusterFixtures::Build(FailoverCluster(u"c1", {MachineResource(u"R1", u"vm-1", u"app-1")})), factory);
        Por::Util::AddNilTraitToProperty(*cluster, Por::PropertyName("Key"), Por::PropertyName("PrimaryKey"), factory);
        ASSERT_TRUE(store.StoreUnit(*cluster).Succeeded());

        int destroyed = 0;
        std::auto_ptr<Qarn::Zel::ItemProvider> provider =
            WrapInstanceProvider(std::auto_ptr<Qarn::Zel::ItemProvider>(new TestSupport::EmptyItemProvider(&destroyed)),
                store.GetHostContext());
        TestSupport::RecordingHandler handler;
        TestSupport::RecordingItemConsumer consumer;
        JobPtr job =
            provider->ResolveItem(Qarn::Zel::ItemKey(u"vm-1", "vok::vm::machine"), SharedUnit(), consumer, handler);
        ASSERT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        ASSERT_EQ(consumer.GetItems().size(), 1U);
        EXPECT_EQ(consumer.GetItems()[0]->DisplayedName(), u"app-1");

        // The job keeps the instance provider as long as it lives.
        provider.reset();
        EXPECT_EQ(destroyed, 0);
        job.reset();
        EXPECT_EQ(destroyed, 1);
    }
}
