/*
 * Tests the add-on that provides disk view path resolving, from its registration through factory
 * and provider down to single resolves, and the type cache of the hierarchy beneath. The add-on's
 * Start yields a factory, the factory creates providers from a host, and a provider resolves paths
 * over scripted data. Failures are checked where they surface: thrown by provider creation and by
 * the type cache, but passed to the handler by provider operations. What a client's own callback
 * throws is only traced.
 */
#include "human/ResolvingSamples.h"

#include "common/MessageCatalogue.h"
#include "core/EntryPoints.h"
#include "items/BrowsingSession.h"
#include "items/Errors.h"
#include "items/ItemUnits.h"
#include "items/human/ResolutionTraits.h"
#include "por/UnitUtilities.h"
#include "standins/Registrar.h"
#include "support/AllocationFailure.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ScriptedPostOffice.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Declared by hand with C linkage, so the name and the parameter have to match the module's entry
// point exactly.
extern "C" void LoadAddons(Core::AddonRegistrar* registrar);

namespace
{
    using namespace ResolvingSamples;
    using Qarn::Zel::ItemProvider;
    using TestSupport::ErrorIs;
    using TestSupport::RecordingHandler;

    // The mangled name of a pointer to Qarn::Zel::ItemProviderFactoryAddOn. Cast looks an
    // interface up by this text, so renaming the class or its namespaces changes the string as
    // well.
    const char kFactoryAddOnName[] = "PN4Qarn3Zel24ItemProviderFactoryAddOnE";

    // The result of Cast is untyped, so the static_cast is right only if the add-on returned the
    // address of exactly this base. The registration test compares that address with a
    // dynamic_cast.
    Qarn::Zel::ItemProviderFactoryAddOn& AsFactoryAddOn(Core::Addon& addon)
    {
        void* part = addon.Cast(kFactoryAddOnName);
        EXPECT_NE(nullptr, part);
        return *static_cast<Qarn::Zel::ItemProviderFactoryAddOn*>(part);
    }

    Common::Guid AgentId() { return ItemSamples::GuidOf("98E07ADC-C249-4B34-9F7D-71B822F40148"); }

    // Resolves one disk view path to the end and returns the LocalIDs of the delivered items. An
    // empty vector means that the resolve succeeded and found nothing, since a failed result is
    // reported here.
    std::vector<Common::WString> Resolve(const ItemProvider& provider, const Common::WString& path)
    {
        TestSupport::RecordingItemConsumer consumer;
        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job =
            provider.ResolveItem(Key(path, HumanResolving::Virtual::kDiskViewTypeId), SharedUnit(), consumer, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        std::vector<Common::WString> keys;
        for (const auto& item : consumer.GetItems())
            keys.push_back(item->Key().LocalID);
        return keys;
    }

    TEST(ResolvingAddonTest, TheModuleRegistersItLast)
    {
        Host::Registrar registrar;
        LoadAddons(&registrar);
        // After the item-provider add-ons and protection.
        ASSERT_LE(2U, registrar.GetCount());
        // The check above guarantees at least two add-ons, so count minus one is a valid index.
        Core::Addon& addon = registrar.Get(registrar.GetCount() - 1);
        EXPECT_EQ("Addon responsible for human resolving", addon.GetName());
        EXPECT_EQ(1U, addon.GetAddonNumber());
        // With several bases the interface can lie at another address than the Addon itself. The
        // dynamic_cast gives the correct address to compare with.
        EXPECT_EQ(dynamic_cast<Qarn::Zel::ItemProviderFactoryAddOn*>(&addon), addon.Cast(kFactoryAddOnName));
        // A similar interface name that this add-on does not offer must give null, not the nearest
        // match.
        EXPECT_EQ(nullptr, addon.Cast("PN4Qarn3Zel17ItemProviderAddOnE"));
    }

    // Start creates the factory once and hands out the same one until Stop; a Start after Stop
    // works again.
    TEST(ResolvingAddonTest, StartKeepsOneFactoryUntilStop)
    {
        SeededStore seeded;
        Host::HostContext other;
        const std::auto_ptr<Core::Addon> addon = HumanResolving::Virtual::CreateResolvingAddon();
        Qarn::Zel::ItemProviderFactoryAddOn& part = AsFactoryAddOn(*addon);
        Qarn::Zel::ItemProviderFactory* once = nullptr;
        Qarn::Zel::ItemProviderFactory* twice = nullptr;
        ASSERT_TRUE(part.Start(&seeded.host, once).Succeeded());
        ASSERT_NE(nullptr, once);
        // The second Start passes another host and still receives the factory made for the first.
        ASSERT_TRUE(part.Start(&other, twice).Succeeded());
        EXPECT_EQ(once, twice);
        EXPECT_EQ(AgentId(), once->ID());

        // A provider outlives the factory and the add-on.
        std::auto_ptr<ItemProvider> provider = once->CreateItemProvider(SharedUnit(), &seeded.host);
        // From here the earlier factory pointers are not used again, as Stop ends the factory's
        // life. The second call checks that stopping twice is allowed.
        part.Stop();
        part.Stop();
        Qarn::Zel::ItemProviderFactory* renewed = nullptr;
        ASSERT_TRUE(part.Start(&seeded.host, renewed).Succeeded());
        ASSERT_NE(nullptr, renewed);
        EXPECT_EQ(AgentId(), renewed->ID());
        part.Stop();
        // The provider was made by the first factory, which is gone by now, so it must hold on its
        // own to all that a resolve needs.
        EXPECT_EQ(std::vector<Common::WString>({u"vol-C"}), Resolve(*provider, u"vm1/C"));
    }

    // Creates a provider under different parameters and sets of host components, and checks which
    // error is thrown.
    TEST(ResolvingAddonTest, CreateItemProviderFailures)
    {
        struct Case
        {
            const char* name;
            // A bit mask that tells SeededStore which components the host offers.
            unsigned components;
            SharedUnit parameters;
            // Zero stands for success, in which case a provider is expected too.
            std::uint32_t code;
        };
        // The property is present but its text is not a GUID. That is an error, unlike a missing
        // property, for which the default session is used.
        const SharedUnit badSession =
            ItemSamples::Share(Samples::Comp(Samples::Prop("BrowsingSession", Samples::Str(u"no guid"))));
        // The lambda lets the unit be filled while it is still modifiable and then stored as a
        // shared constant.
        const SharedUnit otherSession = [] {
            Samples::UnitPtr unit = Samples::Comp();
            Qarn::Zel::WriteBrowsingSession(*unit, ItemSamples::GuidOf(ItemSamples::kG1), Samples::Factory());
            return ItemSamples::Share(unit);
        }();
        const std::vector<Case> cases = {
            {"the default session", kAll, SharedUnit(), 0},
            {"a session given", kAll, otherSession, 0},
            {"a bad session", kAll, badSession, Qarn::Zel::kInvalidBrowsingSessionCode},
            {"no 317", kWithPostOffice, SharedUnit(), 0xAC0002U},
            {"317 without the interface", kWithPostOffice | kWithRootKeysWithoutInterface, SharedUnit(), 0x17E0019U},
            {"no 272", kWithRootKeys, SharedUnit(), 0x17E000BU},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            SeededStore seeded(test.components);
            const std::auto_ptr<Core::Addon> addon = HumanResolving::Virtual::CreateResolvingAddon();
            Qarn::Zel::ItemProviderFactory* factory = nullptr;
            // Start has to succeed even for the hosts that lack a component, because that is
            // noticed only when a provider is created.
            ASSERT_TRUE(AsFactoryAddOn(*addon).Start(&seeded.host, factory).Succeeded());
            std::auto_ptr<ItemProvider> provider;
            // ThrownError turns an exception into a value. If nothing is thrown the code is zero,
            // so one comparison serves both the good and the bad rows.
            const Common::Error error = TestSupport::ThrownError(
                [&] { provider = factory->CreateItemProvider(test.parameters, &seeded.host); });
            EXPECT_EQ(test.code, error.GetCode());
            // When creation throws, the assignment never happens and the pointer stays null.
            EXPECT_EQ(test.code == 0, provider.get() != nullptr);
        }
    }

    TEST(ResolvingAddonTest, OutOfMemoryInCreateItemProviderIsAnError)
    {
        SeededStore seeded;
        const std::auto_ptr<Core::Addon> addon = HumanResolving::Virtual::CreateResolvingAddon();
        Qarn::Zel::ItemProviderFactory* factory = nullptr;
        ASSERT_TRUE(AsFactoryAddOn(*addon).Start(&seeded.host, factory).Succeeded());
        const Common::Error error = TestSupport::ThrownError([&] {
            // The first allocation of the call fails.
            TestSupport::AllocationFailureInjector failing(0, 1);
            // The injector lives only inside the lambda, so allocation works normally again by the
            // time the error is examined.
            factory->CreateItemProvider(SharedUnit(), &seeded.host);
        });
        // The chain keeps two records, so a caller can see that creation failed and also what
        // caused it.
        EXPECT_THAT(error, TestSupport::ChainIs(0x040006U, Qarn::Zel::kCreationFailedCode));
    }

    // Reads the one type the provider reports and checks the settings that steer path resolving:
    // where it starts and which types it looks through.
    TEST(DiskViewTypeTest, AgentFactoryDescribesTheDiskView)
    {
        SeededStore seeded;
        HumanResolving::Virtual::AgentDiskViewExpertFactory factory;
        EXPECT_EQ(AgentId(), factory.GetID());
        const std::auto_ptr<ItemProvider> provider = MakeDiskViewProvider(seeded);
        TestSupport::RecordingTypeProcessor processor;
        RecordingHandler handler;
        // There is no job to return, as the work is finished within the call.
        EXPECT_FALSE(provider->ReportProvidedTypes(processor, handler));
        // Done on return.
        EXPECT_EQ(1, handler.GetCount());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        ASSERT_EQ(std::vector<std::string>({"vok::vm::disk_view"}), processor.IDs());
        const Qarn::Zel::ItemType& type = *processor.GetTypes().front();
        EXPECT_TRUE(type.ParentTypes().empty());
        // This is the complete set of extensions, compared letter for letter. "ResolveRoots" is
        // absent because the type starts from a fixed key and not from root types.
        EXPECT_EQ(std::vector<std::string>({"AlternativeNames", "FixedResolveRoots", "HumanResponsibiliyLayer",
                      "Proxiable", "ResolveExpert", "ResolveShadowLayer"}),
            Samples::PropertyNames(*type.Extensions()));
        Qarn::Human::TypeResolveSettings settings;
        // Loading the settings from the reported type checks that the written extensions can be
        // read back by the code that resolving relies on.
        settings.Load(type);
        EXPECT_EQ(std::vector<ItemKey>({Qarn::Pvk::GetAllMachinesGroupKey()}), settings.FixedResolveRoots());
        EXPECT_TRUE(settings.ResolveRoots().empty());
        // Disks and disk groups form the shadow layer, which is why a path may leave them out, as
        // "vm1/C" does.
        EXPECT_EQ(std::vector<std::string>({"vok::vm::disk", "vok::vm::disk_group"}), settings.ResolveShadowLayer());
        EXPECT_EQ(std::vector<Common::WString>({u"disk_view"}), Qarn::Human::ReadTypeAlternativeNames(type));
    }

    // An exception from the caller's processor must not escape or turn into a failed result. For
    // each kind of thrown value the test expects one call, one successful completion and one
    // warning.
    TEST(DiskViewTypeTest, WhatTheTypeProcessorThrowsIsTracedAndTheCallSucceeds)
    {
        SeededStore seeded;
        const std::auto_ptr<ItemProvider> provider = MakeDiskViewProvider(seeded);
        for (const TestSupport::ThrownByClient& c : TestSupport::kThrownByClients)
        {
            SCOPED_TRACE(c.name);
            const TestSupport::TraceLevelScope level(Common::kTraceWarning);
            // A new capture for each case keeps the warning of one from being counted in the next.
            TestSupport::TraceCapture traces(true);
            TestSupport::RecordingTypeProcessor processor(0, 1, c.thrown);
            RecordingHandler handler;
            EXPECT_NO_THROW(provider->ReportProvidedTypes(processor, handler));
            EXPECT_EQ(1, processor.GetCallCount());
            EXPECT_EQ(1, handler.GetCount());
            EXPECT_TRUE(handler.GetResult().Succeeded());
            TestSupport::ExpectOneWarningTrace(traces, c.tracedCode);
        }
    }

    // Makes the same demand on the item consumer, whose exception may come up while the resolve is
    // still running.
    TEST(DiskViewResolveTest, WhatTheConsumerThrowsIsTracedAndTheResolveSucceeds)
    {
        SeededStore seeded;
        const std::auto_ptr<ItemProvider> provider = MakeDiskViewProvider(seeded);
        for (const TestSupport::ThrownByClient& c : TestSupport::kThrownByClients)
        {
            SCOPED_TRACE(c.name);
            const TestSupport::TraceLevelScope level(Common::kTraceWarning);
            TestSupport::TraceCapture traces(true);
            TestSupport::RecordingItemConsumer consumer(0, 1, c.thrown);
            RecordingHandler handler;
            // Declared outside the macro, which wraps its statement in a block of its own. The job
            // thus stays referenced until the handler has been waited for.
            boost::shared_ptr<Async::Job> job;
            EXPECT_NO_THROW(job = provider->ResolveItem(
                                Key(u"vm1/0/C", HumanResolving::Virtual::kDiskViewTypeId), SharedUnit(), consumer,
                                handler));
            ASSERT_TRUE(handler.WaitForCompletion());
            EXPECT_EQ(1, handler.GetCount());
            EXPECT_TRUE(handler.GetResult().Succeeded());
            // The item is offered once. The exception does not lead to a second attempt to deliver
            // it.
            EXPECT_EQ(1, consumer.GetCallCount());
            TestSupport::ExpectOneWarningTrace(traces, c.tracedCode);
        }
    }

    // The keys are compared as text, so case counts: the first contains "46e5" and the second
    // "4e7a" in lower case. Formatting them anew in upper case would make them different keys.
    TEST(DiskViewTypeTest, RootKeysKeepTheirCase)
    {
        EXPECT_EQ(u"715B0624-FA27-46e5-A2E0-2D30B797775A", Qarn::Pvk::GetAllMachinesGroupKey().LocalID);
        EXPECT_EQ(u"21D50E40-6A05-4e7a-91C1-944C1330C693", HumanResolving::Virtual::GetMachinesRootKey().LocalID);
        EXPECT_EQ("vok::vm::machines_root", HumanResolving::Virtual::GetMachinesRootKey().ItemType);
        EXPECT_EQ(
            u"72332D91-48C9-4780-91D7-DB3C5BAD6879", HumanResolving::Virtual::GetKosHostsAndClustersRootKey().LocalID);
        EXPECT_EQ(
            u"D8179D8A-5E25-4850-8F6F-0ECAD69A959E", HumanResolving::Virtual::GetKosWorkstationsRootKey().LocalID);
    }

    // Resolves whole paths over the seeded data. "vm1/0/C" names the disk and "vm1/C" leaves it
    // out, and both reach "vol-C" because disks are looked through. "vm2/C" finds nothing, which
    // is still a success.
    TEST(DiskViewResolveTest, PathsGoThroughDisksAndDiskGroups)
    {
        SeededStore seeded;
        const std::auto_ptr<ItemProvider> provider = MakeDiskViewProvider(seeded);
        const std::vector<std::pair<Common::WString, std::vector<Common::WString>>> cases = {
            {u"vm1/0/C", {u"vol-C"}},
            {u"vm1/C", {u"vol-C"}},
            {u"vm1/D", {u"vol-D"}},
            {u"vm2/C", {}},
        };
        for (std::size_t index = 0; index < cases.size(); ++index)
        {
            SCOPED_TRACE(index);
            EXPECT_EQ(cases[index].second, Resolve(*provider, cases[index].first));
        }
    }

    // The provider only resolves paths and reports types. The other operations must fail in the
    // same way, through the handler, with a message that names the operation and the protocol.
    TEST(ExpertBasedProviderTest, UnsupportedOperationsNameThemselvesAndTheProtocol)
    {
        SeededStore seeded;
        const std::auto_ptr<ItemProvider> provider = MakeDiskViewProvider(seeded);
        const ItemKey key = VmKey();
        TestSupport::RecordingItemConsumer consumer;
        std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> subscription;
        // Pairs each operation's name, as it appears in the message, with a call of it, so one
        // loop can check them all.
        const std::vector<
            std::pair<Common::WString, std::function<boost::shared_ptr<Async::Job>(Async::ActionHandler&)>>>
            cases = {
                {u"Подписаться на элемент",
                    [&](Async::ActionHandler& h) {
                        return provider->SubscribeOnItem(key, SharedUnit(), consumer, subscription, h);
                    }},
                {u"Найти дочерний элемент",
                    [&](Async::ActionHandler& h) { return provider->FindChild(key, u"C", SharedUnit(), consumer, h); }},
                {u"Сообщить о дочерних элементах",
                    [&](Async::ActionHandler& h) { return provider->ReportChildren(key, SharedUnit(), consumer, h); }},
                {u"Подписаться на дочерние элементы",
                    [&](Async::ActionHandler& h) {
                        return provider->SubscribeOnChildren(key, SharedUnit(), consumer, subscription, h);
                    }},
            };
        for (std::size_t index = 0; index < cases.size(); ++index)
        {
            SCOPED_TRACE(index);
            const auto& test = cases[index];
            RecordingHandler handler;
            // The failure reaches the handler before the call returns, so no job comes back and no
            // wait is needed.
            EXPECT_FALSE(test.second(handler));
            EXPECT_EQ(1, handler.GetCount());
            EXPECT_THAT(handler.GetResult(),
                TestSupport::ChainIs(ErrorIs(Qarn::Zel::kCreationFailedCode,
                    TestSupport::MessageIs(u"Операция \"" + test.first +
                        u"\" не поддерживается поставщиком элемента, ответственного за вычисление путей по "
                        u"протоколу \"disk_view\"."))));
        }
        // These totals cover all four calls: no item was delivered, no subscription was set and no
        // request was sent to the post office.
        EXPECT_EQ(0, consumer.GetCallCount());
        EXPECT_EQ(nullptr, subscription.get());
        EXPECT_EQ(0U, seeded.office.GetRequestCount());
    }

    // A hierarchy over a post office that reports two item types, the first
    // of them twice under one ID: once with the parent "p::first", then,
    // after the other type, with "p::second". A failure set here is the
    // report's result, with nothing reported.
    struct TypedHierarchy
    {
        TypedHierarchy()
            : hierarchy(Qarn::Pvk::GetAllMachinesGroupKey(), ItemSamples::GuidOf(ItemSamples::kG1), &office,
                  &Samples::Factory())
        {
            // The responder holds a pointer to this object, so the object must stay where it was
            // built. It reads the failure at each request, which lets a test set one after
            // construction.
            office.SetResponder([this](const Dml::ViewSpec&) {
                if (!failure.Succeeded())
                    return TestSupport::ScriptedResponse({}, failure);
                return TestSupport::ScriptedResponse(
                    {TypeUnit("t::a", "p::first"), TypeUnit("t::b", "p::b"), TypeUnit("t::a", "p::second")});
            });
        }

        // Builds a type with a single parent in the unit form the post office answers with. The
        // parent tells the two entries of "t::a" apart.
        static SharedUnit TypeUnit(const std::string& id, const std::string& parent)
        {
            const Qarn::Zel::ItemType type(id, false, {parent}, std::auto_ptr<Por::View::Unit>());
            return SharedUnit(Qarn::Zel::ItemTypeToUnit(type, Samples::Factory()).release());
        }

        // Comes before the hierarchy, which receives its address. Members are built in order of
        // declaration and destroyed in reverse, so the office outlives its user.
        TestSupport::ScriptedPostOffice office;
        // Counts as success until a test assigns an error.
        Common::Error failure;
        Qarn::Human::DmlBasedHierarchy hierarchy;
    };

    // The cache keeps the first entry of a type reported twice, also over
    // later refreshes.
    TEST(DmlBasedHierarchyTest, ATypeReportedTwiceKeepsItsFirstEntry)
    {
        TypedHierarchy typed;
        const boost::shared_ptr<const Qarn::Zel::ItemType> type = typed.hierarchy.FindItemType("t::a");
        ASSERT_TRUE(type);
        EXPECT_EQ(std::vector<std::string>({"p::first"}), type->ParentTypes());
        TestSupport::RecordingTypeProcessor all;
        typed.hierarchy.ReportItemTypes(all);
        EXPECT_EQ(std::vector<std::string>({"t::a", "t::b"}), all.IDs());
        // This compares pointers, not contents: the refresh must keep the stored object, so types
        // handed out earlier remain the current ones.
        EXPECT_EQ(type, all.GetTypes().front());
        EXPECT_EQ(type, typed.hierarchy.FindItemType("t::a"));
        // The first lookup made one request and ReportItemTypes the other. The last lookup was
        // answered from the cache.
        EXPECT_EQ(2U, typed.office.GetRequestCount());
    }

    TEST(DmlBasedHierarchyTest, AStoredTypeCostsOneReportThenNone)
    {
        TypedHierarchy typed;
        ASSERT_TRUE(typed.hierarchy.FindItemType("t::a"));
        EXPECT_EQ(1U, typed.office.GetRequestCount());
        ASSERT_TRUE(typed.hierarchy.FindItemType("t::a"));
        // "t::b" arrived in the report that was fetched for "t::a", so it costs no request of its
        // own.
        ASSERT_TRUE(typed.hierarchy.FindItemType("t::b"));
        EXPECT_EQ(1U, typed.office.GetRequestCount());
        EXPECT_EQ("t::a", typed.hierarchy.FindItemType("t::a")->ID());
    }

    // A type that was not found is not remembered as missing. Each lookup asks again, so a type
    // that appears later can be found, at the price of one request per miss.
    TEST(DmlBasedHierarchyTest, AMissingTypeCostsAReportPerLookup)
    {
        TypedHierarchy typed;
        EXPECT_FALSE(typed.hierarchy.FindItemType("t::none"));
        EXPECT_FALSE(typed.hierarchy.FindItemType("t::none"));
        EXPECT_EQ(2U, typed.office.GetRequestCount());
    }

    // Unlike a lookup, ReportItemTypes asks the post office on each call, even when the types are
    // already stored.
    TEST(DmlBasedHierarchyTest, ReportItemTypesRefreshesAndStopsAtTrue)
    {
        TypedHierarchy typed;
        TestSupport::RecordingTypeProcessor all;
        typed.hierarchy.ReportItemTypes(all);
        EXPECT_EQ(std::vector<std::string>({"t::a", "t::b"}), all.IDs());
        // This processor answers true at its first type, so "t::b" is not passed to it. The
        // request has been made by then and still counts.
        TestSupport::RecordingTypeProcessor first(1);
        typed.hierarchy.ReportItemTypes(first);
        EXPECT_EQ(std::vector<std::string>({"t::a"}), first.IDs());
        EXPECT_EQ(2U, typed.office.GetRequestCount());
    }

    // Neither call has a handler to report to, so the post office's error is thrown with its code
    // unchanged.
    TEST(DmlBasedHierarchyTest, AFailedRefreshIsThrown)
    {
        TypedHierarchy typed;
        typed.failure = Common::Error(0x1ULL, 0x7E57C0DEU);
        EXPECT_EQ(0x7E57C0DEU, TestSupport::CodeOf([&] { typed.hierarchy.FindItemType("t::a"); }));
        TestSupport::RecordingTypeProcessor processor;
        EXPECT_EQ(0x7E57C0DEU, TestSupport::CodeOf([&] { typed.hierarchy.ReportItemTypes(processor); }));
        // The refresh comes before the types are passed on, so a failure leaves the processor
        // uncalled.
        EXPECT_EQ(0, processor.GetCallCount());
    }
}
