#include "updates/Protection.h"
#include "updates/VirtualMachineProtection.h"
#include "updates/VirtualMachineSelection.h"

#include "cluster/ClusterQuery.h"
#include "cluster/ClusterSchema.h"
#include "core/EntryPoints.h"
#include "items/ItemSamples.h"
#include "por/PrintedUnits.h"
#include "standins/HostContext.h"
#include "standins/Registrar.h"
#include "standins/UnitFactoryProvider.h"
#include "support/AllocationFailure.h"
#include "support/AsyncDoubles.h"
#include "support/CountingUnitFactory.h"
#include "support/ErrorCode.h"
#include "support/ItemStoreFixture.h"
#include "support/RecordingPostOffice.h"
#include "support/RecordingSelection.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using namespace ItemSamples;
    using Qarn::Zel::ItemKey;
    using Samples::Comp;
    using Samples::Factory;
    using Samples::Prop;
    using Samples::Str;
    using Samples::UnitPtr;
    using Samples::Val;
    using testing::ElementsAre;
    using testing::UnorderedElementsAre;
    using TestSupport::ErrorIs;

    typedef boost::shared_ptr<Async::Job> JobPtr;

    const std::uint32_t kPostOfficeMissingCode = 0x17E000B;

    Qarn::Pvk::ProtectionAddon& AsProtectionAddon(Core::Addon& addon)
    {
        void* part = addon.Cast("PN4Qarn3Pvk15ProtectionAddonE");
        EXPECT_NE(nullptr, part);
        return *static_cast<Qarn::Pvk::ProtectionAddon*>(part);
    }

    // The types a protector reports, in order.
    class TypeList : public Qarn::Zel::ItemTypeIDProcessor
    {
    public:
        void Process(const std::string& typeID) override { types.push_back(typeID); }
        std::vector<std::string> types;
    };

    // A host context whose 272 offers the office and, when given, whose 298
    // offers the factory.
    struct HostWith
    {
        explicit HostWith(Dml::PostOffice* office, Por::Construction::UnitFactory* factory = nullptr)
        {
            if (office)
                host.Add(ComponentManagement::kPostOfficeComponentId, std::make_unique<Host::Component>())
                    .Offer<Dml::PostOffice>(office);
            if (factory)
                host.Add(ComponentManagement::kUnitFactoryProviderComponentId,
                    std::make_unique<Host::UnitFactoryProvider>(*factory));
        }

        Host::HostContext host;
    };

    TEST(ProtectionAddOnTest, TheModuleRegistersItThroughItsTable)
    {
        Host::Registrar registrar;
        LoadAddons(&registrar);
        // After the item-provider add-ons; the resolving add-on follows.
        ASSERT_LE(2U, registrar.GetCount());
        Core::Addon& addon = registrar.Get(registrar.GetCount() - 2);
        EXPECT_EQ("VirtualMachineProtectionAddOn", addon.GetName());
        EXPECT_EQ(1U, addon.GetAddonNumber());
        EXPECT_EQ(dynamic_cast<Qarn::Pvk::ProtectionAddon*>(&addon), &AsProtectionAddon(addon));
        EXPECT_EQ(nullptr, addon.Cast("PN4Qarn3Zel17ItemProviderAddOnE"));
    }

    TEST(ProtectionAddOnTest, StartKeepsOneProtectorUntilStop)
    {
        TestSupport::ItemStoreFixture first;
        TestSupport::ItemStoreFixture second;
        TestSupport::RecordingPostOffice firstOffice(first.GetPostOffice());
        TestSupport::RecordingPostOffice secondOffice(second.GetPostOffice());
        HostWith firstHost(&firstOffice);
        HostWith secondHost(&secondOffice);
        const std::auto_ptr<Core::Addon> addon = Qarn::Pvk::CreateVirtualMachineProtectionAddOn();
        Qarn::Pvk::ProtectionAddon& protection = AsProtectionAddon(*addon);

        Qarn::Pvk::Protector* once = nullptr;
        Qarn::Pvk::Protector* twice = nullptr;
        ASSERT_TRUE(protection.Start(&firstHost.host, once).Succeeded());
        ASSERT_NE(nullptr, once);
        // Another context changes nothing.
        ASSERT_TRUE(protection.Start(&secondHost.host, twice).Succeeded());
        EXPECT_EQ(once, twice);

        // The protector reads the post office of the context it was made in;
        // after Stop, the next Start makes one over its own context.
        auto includeOnce = [](Qarn::Pvk::Protector& protector) {
            TestSupport::RecordingSelection target;
            const std::auto_ptr<Qarn::Pvk::Selection> selection = protector.CreateSelection(&target);
            TestSupport::RecordingHandler handler;
            const JobPtr job = selection->Include(ItemKey(u"m", "vok::vm::machine"), SharedUnit(), handler);
            ASSERT_TRUE(handler.WaitForCompletion());
            EXPECT_TRUE(handler.GetResult().Succeeded());
        };
        includeOnce(*twice);
        EXPECT_EQ(2U, firstOffice.GetRequestCount());
        EXPECT_EQ(0U, secondOffice.GetRequestCount());

        protection.Stop();
        protection.Stop();
        Qarn::Pvk::Protector* renewed = nullptr;
        ASSERT_TRUE(protection.Start(&secondHost.host, renewed).Succeeded());
        ASSERT_NE(nullptr, renewed);
        includeOnce(*renewed);
        EXPECT_EQ(2U, firstOffice.GetRequestCount());
        EXPECT_EQ(2U, secondOffice.GetRequestCount());
    }

    TEST(ProtectionAddOnTest, AStartThatFailsReturnsTheErrorAndKeepsNoProtector)
    {
        TestSupport::ItemStoreFixture store;
        HostWith withoutOffice(nullptr);
        HostWith withOffice(&store.GetPostOffice());
        const std::auto_ptr<Core::Addon> addon = Qarn::Pvk::CreateVirtualMachineProtectionAddOn();
        Qarn::Pvk::ProtectionAddon& protection = AsProtectionAddon(*addon);

        Qarn::Pvk::Protector* protector = nullptr;
        EXPECT_THAT(protection.Start(&withoutOffice.host, protector), ErrorIs(kPostOfficeMissingCode));
        EXPECT_EQ(nullptr, protector);
        EXPECT_THAT(protection.Start(nullptr, protector), ErrorIs(kPostOfficeMissingCode));
        EXPECT_EQ(nullptr, protector);

        {
            TestSupport::AllocationFailureInjector failing(0, 1);
            const Common::Error outOfMemory = protection.Start(&withOffice.host, protector);
            EXPECT_THAT(outOfMemory, ErrorIs(0x040006));
            EXPECT_THAT(outOfMemory, TestSupport::ChainIs(0x040006U, 0x14B0001U));
        }
        EXPECT_EQ(nullptr, protector);

        // Nothing was kept: the next Start tries again.
        ASSERT_TRUE(protection.Start(&withOffice.host, protector).Succeeded());
        EXPECT_NE(nullptr, protector);
    }

    struct ProtectorSetup
    {
        ProtectorSetup(Por::Construction::UnitFactory* factory = nullptr)
            : recorder(store.GetPostOffice()), host(&recorder, factory)
        {
            EXPECT_TRUE(AsProtectionAddon(*addon).Start(&host.host, protector).Succeeded());
        }

        Qarn::Pvk::Protector& Get() { return *protector; }

        TestSupport::ItemStoreFixture store;
        TestSupport::RecordingPostOffice recorder;
        HostWith host;
        std::auto_ptr<Core::Addon> addon = Qarn::Pvk::CreateVirtualMachineProtectionAddOn();
        Qarn::Pvk::Protector* protector = nullptr;
    };

    TEST(VirtualMachineProtectorTest, NamesItselfAndTheThreeTypes)
    {
        ProtectorSetup setup;
        EXPECT_EQ("9CA44590-16CE-487A-ADED-7FDE2E62DE55", Common::GuidToString(setup.Get().GetID()));
        TypeList list;
        setup.Get().ReportProtectableTypes(list);
        EXPECT_THAT(list.types, ElementsAre("vok::vm::machine", "vok::vm::disk", "vok::vm::volume"));
    }

    TEST(VirtualMachineProtectorTest, ThePatternIsBuiltOnTheDefaultFactoryWhateverTheHostOffers)
    {
        TestSupport::CountingUnitFactory hostFactory;
        ProtectorSetup setup(&hostFactory);
        const std::size_t before = hostFactory.made;
        const SharedUnit pattern = setup.Get().MakeProtectableItemsPattern();
        EXPECT_EQ(before, hostFactory.made.load());
        ASSERT_TRUE(pattern);
        EXPECT_EQ(" Root (Composite)\n"
                  "   ItemType (Common::String) = \n"
                  "     [In (Array)"
                  "       0 (Common::String) = vok::vm::machine"
                  "       1 (Common::String) = vok::vm::disk"
                  "       2 (Common::String) = vok::vm::volume"
                  "     ]\n",
            Samples::Printed(*pattern));
        // Each call builds a unit of its own.
        EXPECT_NE(pattern.get(), setup.Get().MakeProtectableItemsPattern().get());
        EXPECT_EQ(before, hostFactory.made.load());

        // The selections do build on the host's factory.
        TestSupport::RecordingSelection target;
        const std::auto_ptr<Qarn::Pvk::Selection> selection = setup.Get().CreateSelection(&target);
        TestSupport::RecordingHandler handler;
        const JobPtr job = selection->Include(ItemKey(u"m", "vok::vm::machine"), SharedUnit(), handler);
        ASSERT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        EXPECT_LT(before, hostFactory.made.load());
    }

    // The "ItemType" of every reported object.
    class ItemTypeReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit& object) override
        {
            const Por::View::Property* type = Por::Util::FindProperty(object, Por::PropertyName("ItemType"));
            types.push_back(type ? Samples::Printed(type->GetUnit()) : "none");
        }
        std::vector<std::string> types;
    };

    // A stored object keyed by "ID" whose "ItemType" is the type; the
    // item model's own form keeps the type inside its key, where the
    // pattern does not look.
    UnitPtr TypedObject(const Common::WString& id, const Common::WString& type)
    {
        UnitPtr object = Comp(Prop("ID", Comp(Prop("LocalID", Str(id)))), Prop("ItemType", Str(type)));
        Por::Util::AddNilTraitToProperty(*object, Por::PropertyName("ID"), Por::PropertyName("PrimaryKey"), Factory());
        return object;
    }

    TEST(VirtualMachineProtectorTest, ThePatternSelectsTheObjectsOfTheThreeTypes)
    {
        ProtectorSetup setup;
        const Common::WString types[] = {u"vok::vm::machine", u"vok::vm::disk", u"vok::vm::volume", u"vok::vm::host",
            u"vok::vm::machines", u"vok::vm", u"VOK::VM::MACHINE", u""};
        std::uint32_t id = 0;
        for (const Common::WString& type : types)
            ASSERT_TRUE(setup.store.StoreUnit(*TypedObject(std::u16string(1, u'a' + id++), type)).Succeeded());
        UnitPtr noType = Comp(Prop("ID", Comp(Prop("LocalID", Str(u"z")))));
        Por::Util::AddNilTraitToProperty(*noType, Por::PropertyName("ID"), Por::PropertyName("PrimaryKey"), Factory());
        ASSERT_TRUE(setup.store.StoreUnit(*noType).Succeeded());
        ASSERT_TRUE(setup.store.StoreItem(*MakeItem(ItemKey(u"k", "vok::vm::machine"), u"name")).Succeeded());

        ItemTypeReader reader;
        TestSupport::RecordingHandler handler;
        const JobPtr job = setup.store.GetPostOffice().Report(
            Dml::ViewSpec(setup.Get().MakeProtectableItemsPattern(), SharedUnit()), reader, handler);
        ASSERT_TRUE(handler.WaitForCompletion());
        ASSERT_TRUE(handler.GetResult().Succeeded());
        EXPECT_THAT(reader.types,
            UnorderedElementsAre(" Root (Common::String) = vok::vm::machine\n",
                " Root (Common::String) = vok::vm::disk\n", " Root (Common::String) = vok::vm::volume\n"));
    }

    TEST(VirtualMachineProtectorTest, TypesCollectorWidensBytesUpToTheFirstZero)
    {
        Por::Util::UnitBuilderPtr builder = Por::Util::CreateUnitBuilder(Factory());
        builder = Por::Util::BuildArray(builder);
        Qarn::Pvk::BaseProtector::TypesCollector collector(builder);
        collector.Process("a::b");
        collector.Process(std::string("cut\0off", 7));
        collector.Process("\xE9t\xE9");
        collector.Process("");
        builder = Por::Util::BuildEnd(builder);
        const UnitPtr array = Por::Util::BuildResult(builder);
        const UnitPtr expected =
            Samples::Arr(Str(u"a::b"), Str(u"cut"), Str(Common::WString{0xE9, u't', 0xE9}), Str(u""));
        EXPECT_EQ(Samples::Printed(*expected), Samples::Printed(*array));
    }

    TEST(VirtualMachineProtectorTest, EachProtectionIsNewAndRunsToItsEndAtOnce)
    {
        ProtectorSetup setup;
        const std::auto_ptr<Qarn::Pvk::Protection> one =
            setup.Get().CreateProtection(Qarn::Pvk::CreateProtectionArguments());
        const std::auto_ptr<Qarn::Pvk::Protection> two =
            setup.Get().CreateProtection(Qarn::Pvk::CreateProtectionArguments{boost::make_shared<int>(1)});
        ASSERT_TRUE(one.get());
        ASSERT_TRUE(two.get());
        EXPECT_NE(one.get(), two.get());
        EXPECT_NE(nullptr, dynamic_cast<Qarn::Pvk::NullProtection*>(one.get()));
        for (Qarn::Pvk::Protection* protection : {one.get(), two.get()})
        {
            protection->FirstOperation(Qarn::Pvk::ProtectionFirstArguments());
            protection->SecondOperation(Qarn::Pvk::ProtectionSecondArguments());
            protection->ThirdOperation(Qarn::Pvk::ProtectionThirdArguments());
            protection->FourthOperation(Qarn::Pvk::ProtectionFourthArguments());
            TestSupport::RecordingHandler handler;
            const JobPtr job =
                protection->Run(Qarn::Pvk::ProtectionRunArguments(), Qarn::Pvk::ProtectionRunArguments(), handler);
            EXPECT_FALSE(job);
            EXPECT_EQ(1, handler.GetCount());
            EXPECT_TRUE(handler.GetResult().Succeeded());
        }
    }
}
