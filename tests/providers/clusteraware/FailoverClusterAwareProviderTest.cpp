#include "providers/clusteraware/FailoverClusterAwareProvider.h"

#include "ClusterAwareDoubles.h"
#include "async/Errors.h"
#include "cluster/ClusterApi.h"
#include "cluster/ClusterQuery.h"
#include "por/PrintedUnits.h"
#include "por/UnitCopy.h"
#include "por/UnitSamples.h"
#include "por/UnitUtilities.h"
#include "providers/base/InventoryConstants.h"
#include "providers/clusteraware/VirtualMachineResolving.h"
#include "support/ErrorCode.h"
#include "support/ItemStoreFixture.h"
#include "support/RecordingItemConsumers.h"
#include "support/RecordingPostOffice.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedPostOffice.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using namespace ClusterAwareDoubles;
    using ClusterFixtures::ResourceRow;
    using ClusterFixtures::Str;
    using Qarn::Zel::ItemKey;
    using TestSupport::ErrorIs;

    typedef Common::WString WString;
    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

    const char kMachineType[] = "vok::vm::machine";

    ItemKey Machine(const WString& localId) { return ItemKey(localId, kMachineType); }

    // What one resolve gave: the handler's result and the items consumed.
    struct Outcome
    {
        int completions;
        Common::Error result;
        std::vector<boost::shared_ptr<const Qarn::Zel::Item>> items;
        JobPtr job;
    };

    Outcome Resolve(const Qarn::Zel::ItemProvider& provider, const ItemKey& key, const SharedUnit& query = SharedUnit())
    {
        TestSupport::RecordingHandler handler;
        TestSupport::RecordingItemConsumer consumer;
        const JobPtr job = provider.ResolveItem(key, query, consumer, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        return Outcome{handler.GetCount(), handler.GetResult(), consumer.GetItems(), job};
    }

    // The provider over a scripted inner provider and a scripted post office
    // that reports the given clusters, in order.
    struct ScriptedSetup
    {
        explicit ScriptedSetup(ScriptedInnerProvider::Answer answer = ScriptedInnerProvider::Miss)
            : inner(new ScriptedInnerProvider(answer)),
              provider(Qarn::Pvk::CreateFailoverClusterAwareProvider(inner, &office, &Samples::Factory()))
        {
        }

        void Report(const std::vector<SharedUnit>& clusters) { office.Queue(TestSupport::ScriptedResponse(clusters)); }

        Outcome Resolve(const WString& localId) { return ::Resolve(*provider, Machine(localId)); }

        TestSupport::ScriptedPostOffice office;
        boost::shared_ptr<ScriptedInnerProvider> inner;
        std::auto_ptr<Qarn::Zel::ItemProvider> provider;
    };

    SharedUnit Cluster(const WString& id, const std::vector<ResourceRow>& resources)
    {
        return ClusterFixtures::Build(FailoverCluster(id, resources));
    }

    Por::Construction::Unit& Member(Por::Construction::Unit& unit, const char* name)
    {
        Por::Construction::Property* property =
            Por::Util::FindProperty(unit, Por::PropertyName(Common::WString(name, name + std::strlen(name))));
        if (!property)
            throw std::logic_error(std::string("the sample has no ") + name);
        return property->GetUnit();
    }

    // A copy of the cluster in which `change` has replaced something.
    SharedUnit Changed(const SharedUnit& cluster, const std::function<void(Por::Construction::Unit&)>& change)
    {
        UnitPtr copy = Por::Util::CopyUnit(*cluster, Samples::Factory());
        change(*copy);
        return SharedUnit(copy.release());
    }

    void Replace(Por::Construction::Unit& unit, const char* name, UnitPtr value)
    {
        Por::Util::AddProperty(
            unit, Por::PropertyName(Common::WString(name, name + std::strlen(name))), value, Samples::Factory());
    }

    // The cluster as the store keeps it: keyed by its "PrimaryKey" property.
    UnitPtr Stored(const SharedUnit& cluster)
    {
        UnitPtr copy = Por::Util::CopyUnit(*cluster, Samples::Factory());
        Por::Util::AddNilTraitToProperty(
            *copy, Por::PropertyName("Key"), Por::PropertyName("PrimaryKey"), Samples::Factory());
        return copy;
    }

    TEST(FailoverClusterAwareProviderTest, MachineDataFromAResourceWithAndWithoutOwner)
    {
        const std::string common = " Root (Composite)\n"
                                   "   [MachineAttributes (b) = true]\n"
                                   "   AlternativeNames (Array)\n"
                                   "     [IsContainer (Common::String) = vector]\n"
                                   "     0 (Common::String) = app-7\n"
                                   "   IsReplicated (b) = false\n"
                                   "   Templates (Composite)\n"
                                   "     Machine Name (Common::String) = app-7\n"
                                   "       [TemplateSource (NIL)]\n"
                                   "     Unique ID (Common::String) = 42-ab\n"
                                   "       [TemplateSource (NIL)]\n"
                                   "     Virtual Machine Name (Common::String) = app-7\n"
                                   "       [TemplateSource (NIL)]\n"
                                   "     Virtualization Server Type (Common::String) = mshyperv\n"
                                   "       [TemplateSource (NIL)]\n"
                                   "   Type (t) = 5\n"
                                   "   Uri (Common::String) = vm:42-ab?type=mshyperv\n";
        const struct
        {
            const char* name;
            ClusterFixtures::Field owner;
            std::string printed;
        } cases[] = {
            {"no owner", ClusterFixtures::None(), common},
            {"owned by node-2", Str(u"node-2"),
                " Root (Composite)\n"
                "   [MachineAttributes (b) = true]\n"
                "   AlternativeNames (Array)\n"
                "     [IsContainer (Common::String) = vector]\n"
                "     0 (Common::String) = app-7\n"
                "   CurrentNode (Common::String) = node-2\n" +
                    common.substr(common.find("   IsReplicated"))},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            ScriptedSetup setup;
            setup.Report({Cluster(u"c1", {MachineResource(u"R1", u"42-AB", u"app-7", c.owner)})});
            const Outcome outcome = setup.Resolve(u"42-ab");
            EXPECT_TRUE(outcome.result.Succeeded());
            ASSERT_EQ(outcome.items.size(), 1U);
            const Qarn::Zel::Item& item = *outcome.items[0];
            EXPECT_EQ(item.Key(), Machine(u"42-ab"));
            EXPECT_EQ(item.DisplayedName(), u"app-7");
            EXPECT_EQ(item.PathElement(), u"42-ab");
            EXPECT_TRUE(item.Parents().empty());
            ASSERT_TRUE(item.Data());
            EXPECT_EQ(Samples::Printed(*item.Data()), c.printed);
        }
    }

    TEST(FailoverClusterAwareProviderTest, WhichResourcesMatchTheKey)
    {
        const ResourceRow disk{u"R0", u"disk", u"Disk", u"app-disk", ClusterFixtures::None(), {},
            {{"Type", u"Physical Disk"}}, {{"VmID", u"vm-1"}}};
        const ResourceRow lowerType{u"R1", u"vm", u"VM", u"app-lower", ClusterFixtures::None(), {},
            {{"Type", u"virtual machine"}}, {{"VmID", u"vm-1"}}};
        const ResourceRow withoutId{
            u"R2", u"vm", u"VM", u"app-noid", ClusterFixtures::None(), {}, {{"Type", u"Virtual Machine"}}, {}};
        const struct
        {
            const char* name;
            std::vector<std::vector<ResourceRow>> clusters;
            WString localId;
            // The application of the item passed; empty: none.
            WString expected;
        } cases[] = {
            {"the same id", {{MachineResource(u"R1", u"vm-1", u"app-1")}}, u"vm-1", u"app-1"},
            {"ids differing in ASCII case", {{MachineResource(u"R1", u"VM-1-ABCXYZ", u"app-1")}}, u"vm-1-abcxyz",
                u"app-1"},
            {"the key upper case", {{MachineResource(u"R1", u"vm-z", u"app-1")}}, u"VM-Z", u"app-1"},
            {"\u00c9 against \u00e9", {{MachineResource(u"R1", u"vm-\u00c9", u"app-1")}}, u"vm-\u00e9", u""},
            {"\u00e9 against itself", {{MachineResource(u"R1", u"vm-\u00e9", u"app-1")}}, u"vm-\u00e9", u"app-1"},
            // Neighbours of the letters fold to nothing else.
            {"@ against `", {{MachineResource(u"R1", u"vm@", u"app-1")}}, u"vm`", u""},
            {"[ against {", {{MachineResource(u"R1", u"vm[", u"app-1")}}, u"vm{", u""},
            {"a longer id", {{MachineResource(u"R1", u"vm-10", u"app-1")}}, u"vm-1", u""},
            {"a resource type differing in case", {{lowerType}}, u"vm-1", u""},
            {"a resource of another type", {{disk}}, u"vm-1", u""},
            {"no VmID against a LocalID", {{withoutId}}, u"vm-1", u""},
            {"no VmID against the empty LocalID", {{withoutId}}, u"", u"app-noid"},
            {"two matching clusters",
                {{MachineResource(u"R1", u"vm-1", u"app-first")}, {MachineResource(u"R1", u"VM-1", u"app-last")}},
                u"vm-1", u"app-last"},
            {"a match, then a cluster without",
                {{MachineResource(u"R1", u"vm-1", u"app-1")}, {MachineResource(u"R1", u"vm-2", u"app-2")}}, u"vm-1",
                u"app-1"},
            {"skipped resources before the match", {{disk, lowerType, MachineResource(u"R3", u"vm-1", u"app-3")}},
                u"vm-1", u"app-3"},
            {"no cluster", {}, u"vm-1", u""},
            {"no match", {{MachineResource(u"R1", u"vm-2", u"app-2")}}, u"vm-1", u""},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            ScriptedSetup setup;
            std::vector<SharedUnit> clusters;
            for (const std::vector<ResourceRow>& resources : c.clusters)
                clusters.push_back(Cluster(u"c" + WString(1, u'0' + clusters.size()), resources));
            setup.Report(clusters);
            const Outcome outcome = setup.Resolve(c.localId);
            EXPECT_EQ(outcome.completions, 1);
            EXPECT_TRUE(outcome.result.Succeeded());
            if (c.expected.empty())
            {
                EXPECT_TRUE(outcome.items.empty());
                continue;
            }
            ASSERT_EQ(outcome.items.size(), 1U);
            EXPECT_EQ(outcome.items[0]->DisplayedName(), c.expected);
            EXPECT_EQ(outcome.items[0]->PathElement(), c.localId);
        }
    }

    TEST(FailoverClusterAwareProviderTest, MatchingFoldsOnlyTheAsciiLetters)
    {
        // Units that differ in the bit of 32 are case partners in ASCII and
        // Latin-1 alike; only the ASCII letters may meet.
        for (std::uint32_t a = 0; a < 0x10000; ++a)
        {
            const WString unit(1, static_cast<Common::WChar>(a));
            const WString partner(1, static_cast<Common::WChar>(a ^ 0x20U));
            const bool letter = (a >= 'A' && a <= 'Z') || (a >= 'a' && a <= 'z');
            ASSERT_TRUE(Qarn::Pvk::VirtualMachineIdsMatch(unit, unit)) << a;
            ASSERT_EQ(Qarn::Pvk::VirtualMachineIdsMatch(unit, partner), letter) << a;
        }
        EXPECT_FALSE(Qarn::Pvk::VirtualMachineIdsMatch(u"ab", u"a"));
        EXPECT_TRUE(Qarn::Pvk::VirtualMachineIdsMatch(u"", u""));
    }

    // Flag 0 escapes every reserved character: the space, "#", "%", "@",
    // and each flagged one ("/", "?", ":", "&", "=", "+"), in lower-case hex.
    TEST(FailoverClusterAwareProviderTest, UriOfLocalIdsWithReservedCharacters)
    {
        const struct
        {
            WString localId;
            WString uri;
        } cases[] = {
            {u"a b", u"vm:a%20b?type=mshyperv"},
            {u"#", u"vm:%23?type=mshyperv"},
            {u"%", u"vm:%25?type=mshyperv"},
            {u"%41", u"vm:%2541?type=mshyperv"},
            {u"/", u"vm:%2f?type=mshyperv"},
            {u"?", u"vm:%3f?type=mshyperv"},
            {u":", u"vm:%3a?type=mshyperv"},
            {u"@", u"vm:%40?type=mshyperv"},
            {u"&", u"vm:%26?type=mshyperv"},
            {u"=", u"vm:%3d?type=mshyperv"},
            {u"+", u"vm:%2b?type=mshyperv"},
            {u"x #%/?:@&=+y", u"vm:x%20%23%25%2f%3f%3a%40%26%3d%2by?type=mshyperv"},
            {u"{42}", u"vm:%7b42%7d?type=mshyperv"},
            {u"\u00e9", u"vm:\u00e9?type=mshyperv"},
            {u"", u"vm:?type=mshyperv"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(TestSupport::Detail::Printable(c.localId));
            EXPECT_EQ(Qarn::Pvk::MakeVirtualMachineUriText(c.localId, u"mshyperv", u""), c.uri);
            EXPECT_EQ(c.uri, u"vm:" + Uri::Encode(c.localId, 0) + u"?type=mshyperv");
            Uri uri = Qarn::Pvk::MakeVirtualMachineUri(c.localId, u"mshyperv", u"");
            EXPECT_EQ(uri.GetScheme(), u"vm");
            EXPECT_EQ(uri.GetHost(), u"");
            EXPECT_EQ(uri.GetPath(), c.localId);
            EXPECT_EQ(uri.GetQuery(), u"type=mshyperv");

            ScriptedSetup setup;
            setup.Report({Cluster(u"c1", {MachineResource(u"R1", c.localId, u"app")})});
            const Outcome outcome = setup.Resolve(c.localId);
            ASSERT_EQ(outcome.items.size(), 1U);
            const Por::View::Property* property =
                Por::Util::FindProperty(*outcome.items[0]->Data(), Por::PropertyName("Uri"));
            ASSERT_NE(property, nullptr);
            EXPECT_EQ(Por::Util::GetUnitValue<WString>(property->GetUnit()), c.uri);
        }
    }

    TEST(FailoverClusterAwareProviderTest, UriWithoutTypeOrWithAHost)
    {
        EXPECT_EQ(Qarn::Pvk::MakeVirtualMachineUriText(u"a/b", u"", u""), u"vm:a%2fb");
        EXPECT_EQ(
            Qarn::Pvk::MakeVirtualMachineUriText(u"a/b", u"mshyperv", u"node1"), u"vm://node1/a%2fb?type=mshyperv");
        Uri uri = Qarn::Pvk::MakeVirtualMachineUri(u"a/b", u"mshyperv", u"node1");
        EXPECT_EQ(uri.GetHost(), u"node1");
        EXPECT_EQ(uri.GetPath(), u"/a/b");
    }

    // Encode leaves control characters literal; the grammar refuses them.
    TEST(FailoverClusterAwareProviderTest, ControlCharactersInTheIdFailTheParse)
    {
        const WString id(u"vm\u0001");
        EXPECT_NE(TestSupport::CodeOf([&] { Qarn::Pvk::MakeVirtualMachineUriText(id, u"mshyperv", u""); }), 0U);

        TestSupport::TraceCapture traces(true);
        ScriptedSetup setup;
        setup.Report({Cluster(u"c1", {MachineResource(u"R1", id, u"app")})});
        const Outcome outcome = setup.Resolve(id);
        EXPECT_TRUE(outcome.result.Succeeded());
        EXPECT_TRUE(outcome.items.empty());
        const std::vector<TestSupport::CapturedTrace> captured = traces.Take();
        ASSERT_EQ(captured.size(), 1U);
        EXPECT_EQ(captured[0].level, 3);
    }

    TEST(FailoverClusterAwareProviderTest, AnInnerHitIsPassedOnAndThePostOfficeNotAsked)
    {
        ScriptedSetup setup(ScriptedInnerProvider::Hit);
        setup.Report({Cluster(u"c1", {MachineResource(u"R1", u"vm-1", u"app-1")})});
        const SharedUnit query(Samples::Comp().release());
        const Outcome outcome = ::Resolve(*setup.provider, Machine(u"vm-1"), query);
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_TRUE(outcome.result.Succeeded());
        ASSERT_EQ(outcome.items.size(), 1U);
        EXPECT_EQ(outcome.items[0].get(), setup.inner->GetHandedOut());
        EXPECT_EQ(outcome.items[0]->DisplayedName(), u"inner vm-1");
        EXPECT_EQ(setup.office.GetRequestCount(), 0U);
        // The inner provider sees the key and the caller's query.
        const std::vector<Call> calls = setup.inner->GetCalls();
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].operation, "ResolveItem");
        EXPECT_EQ(*static_cast<const ItemKey*>(calls[0].key), Machine(u"vm-1"));
        EXPECT_EQ(calls[0].query, query.get());
    }

    TEST(FailoverClusterAwareProviderTest, InnerAndReportFailuresEndTheResolveWithoutAnItem)
    {
        const Common::Error reportFailure(0x7E57BAD0000001ULL, 0x7E57BAD, "report failed");
        const struct
        {
            const char* name;
            ScriptedInnerProvider::Answer answer;
            bool reportFails;
            Common::Error expected;
            std::size_t reports;
        } cases[] = {
            {"the inner provider fails", ScriptedInnerProvider::Fail, false, ScriptedInnerProvider::Failure(), 0},
            {"the inner provider passes an item, then fails", ScriptedInnerProvider::HitThenFail, false,
                ScriptedInnerProvider::Failure(), 0},
            {"the report fails", ScriptedInnerProvider::Miss, true, reportFailure, 1},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            ScriptedSetup setup(c.answer);
            // The clusters hold the machine: a failed report passes nothing.
            setup.office.Queue(
                TestSupport::ScriptedResponse({Cluster(u"c1", {MachineResource(u"R1", u"vm-1", u"app-1")})},
                    c.reportFails ? reportFailure : Common::Error()));
            const Outcome outcome = setup.Resolve(u"vm-1");
            EXPECT_EQ(outcome.completions, 1);
            EXPECT_THAT(outcome.result,
                TestSupport::ChainIs(ErrorIs(c.expected.GetCode(), TestSupport::LineTagIs(c.expected.GetLineTag()))));
            EXPECT_TRUE(outcome.items.empty());
            EXPECT_EQ(setup.office.GetRequestCount(), c.reports);
        }
    }

    TEST(FailoverClusterAwareProviderTest, AMissReportsTheNonAggregatedFailoverClustersWithoutOptions)
    {
        ScriptedSetup setup;
        const Outcome outcome = setup.Resolve(u"vm-1");
        EXPECT_TRUE(outcome.result.Succeeded());
        const std::vector<TestSupport::RecordedRequest> requests = setup.office.GetRequests();
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_FALSE(requests[0].subscribe);
        EXPECT_FALSE(requests[0].options);
        const UnitPtr expected = ClusterManager::MakeClusterQuery(
            optional_type<Common::Guid>(), ClusterManager::kFailoverClusterTypeId, Samples::Factory());
        EXPECT_EQ(Samples::Printed(*requests[0].selection), Samples::Printed(*expected));
    }

    // One object another part of the agent wrote badly is traced and
    // skipped; the clusters around it still count.
    TEST(FailoverClusterAwareProviderTest, AMalformedClusterIsTracedAndSkipped)
    {
        const SharedUnit good = Cluster(u"c1", {MachineResource(u"R1", u"vm-1", u"app-good")});
        const SharedUnit other = Cluster(u"c3", {MachineResource(u"R1", u"vm-2", u"app-other")});
        const SharedUnit matching = Cluster(u"c2", {MachineResource(u"R1", u"vm-1", u"app-bad")});
        const struct
        {
            const char* name;
            std::function<void(Por::Construction::Unit&)> change;
            std::uint32_t code;
        } cases[] = {
            {"a resource without common properties",
                [](Por::Construction::Unit& cluster) {
                    using namespace Samples;
                    Replace(cluster, "Resources",
                        Comp(Prop("R1",
                            Comp(Prop("Resource", Samples::Str(u"r")), Prop("ResourceName", Samples::Str(u"VM")),
                                Prop("ApplicationId", Samples::Str(u"app-bad")), Prop("Nodes", Comp()),
                                Prop("ResourcePrivateProperties", Comp(Prop("VmID", Samples::Str(u"vm-1"))))))));
                },
                Por::kElementNotFoundCode},
            {"an application id that is a number",
                [](Por::Construction::Unit& cluster) {
                    Replace(
                        Member(Member(cluster, "Resources"), "R1"), "ApplicationId", Samples::Val(std::uint32_t(1)));
                },
                Por::kTypeMismatchCode},
            {"a resource type that is a number",
                [](Por::Construction::Unit& cluster) {
                    Replace(Member(Member(Member(cluster, "Resources"), "R1"), "ResourceCommonProperties"), "Type",
                        Samples::Val(std::uint32_t(1)));
                },
                Por::kTypeMismatchCode},
            {"a VmID that is a number",
                [](Por::Construction::Unit& cluster) {
                    Replace(Member(Member(Member(cluster, "Resources"), "R1"), "ResourcePrivateProperties"), "VmID",
                        Samples::Val(std::uint32_t(1)));
                },
                Por::kTypeMismatchCode},
            {"a resource that is no composite",
                [](Por::Construction::Unit& cluster) {
                    Replace(Member(cluster, "Resources"), "R1", Samples::Val(true));
                },
                Por::kElementNotFoundCode},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            TestSupport::TraceCapture traces(true);
            ScriptedSetup setup;
            setup.Report({good, Changed(matching, c.change), other});
            const Outcome outcome = setup.Resolve(u"vm-1");
            EXPECT_EQ(outcome.completions, 1);
            EXPECT_TRUE(outcome.result.Succeeded());
            ASSERT_EQ(outcome.items.size(), 1U);
            EXPECT_EQ(outcome.items[0]->DisplayedName(), u"app-good");
            const std::vector<TestSupport::CapturedTrace> captured = traces.Take();
            ASSERT_EQ(captured.size(), 1U);
            EXPECT_EQ(captured[0].level, 3);
            EXPECT_EQ(captured[0].error.GetCode(), c.code);
        }
    }

    TEST(FailoverClusterAwareProviderTest, ForwardedOperationsReturnTheInnerJob)
    {
        ScriptedSetup setup;
        const Qarn::Zel::ItemProvider& provider = *setup.provider;
        const ItemKey parent(u"host-1", "vok::vm::host");
        const Qarn::Zel::ItemName name(u"child");
        const SharedUnit query(Samples::Comp().release());
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingTypeProcessor processor;
        std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> subscription;
        const struct
        {
            const char* operation;
            std::function<JobPtr(Async::ActionHandler&)> call;
            const void* key;
            const void* name;
            const void* query;
            const void* consumer;
            const void* subscription;
        } cases[] = {
            {"ReportProvidedTypes", [&](Async::ActionHandler& h) { return provider.ReportProvidedTypes(processor, h); },
                nullptr, nullptr, nullptr, &processor, nullptr},
            {"SubscribeOnItem",
                [&](Async::ActionHandler& h) {
                    return provider.SubscribeOnItem(parent, query, consumer, subscription, h);
                },
                &parent, nullptr, query.get(), &consumer, &subscription},
            {"FindChild", [&](Async::ActionHandler& h) { return provider.FindChild(parent, name, query, consumer, h); },
                &parent, &name, query.get(), &consumer, nullptr},
            {"ReportChildren",
                [&](Async::ActionHandler& h) { return provider.ReportChildren(parent, query, consumer, h); }, &parent,
                nullptr, query.get(), &consumer, nullptr},
            {"SubscribeOnChildren",
                [&](Async::ActionHandler& h) {
                    return provider.SubscribeOnChildren(parent, query, consumer, subscription, h);
                },
                &parent, nullptr, query.get(), &consumer, &subscription},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.operation);
            TestSupport::RecordingHandler handler;
            const JobPtr job = c.call(handler);
            const std::vector<Call> calls = setup.inner->GetCalls();
            ASSERT_FALSE(calls.empty());
            const Call& call = calls.back();
            EXPECT_EQ(call.operation, c.operation);
            ASSERT_TRUE(job);
            EXPECT_EQ(job, call.job);
            EXPECT_EQ(call.key, c.key);
            EXPECT_EQ(call.name, c.name);
            EXPECT_EQ(call.query, c.query);
            EXPECT_EQ(call.consumerOrProcessor, c.consumer);
            EXPECT_EQ(call.subscription, c.subscription);
            EXPECT_EQ(call.handler, &handler);
            EXPECT_EQ(handler.GetCount(), 1);
        }
        EXPECT_EQ(setup.office.GetRequestCount(), 0U);
    }

    // The resolve job directly: its consumer side, and a cancel while the
    // inner provider runs.
    struct HeldSetup
    {
        HeldSetup()
            : service(Host::ExecutionService::Mode::Manual),
              inner(new ScriptedInnerProvider(ScriptedInnerProvider::Miss, &service.Get()))
        {
            office.Queue(TestSupport::ScriptedResponse({Cluster(u"c1", {MachineResource(u"R1", u"vm-2", u"app")})}));
        }

        TestSupport::ScopedAsyncService service;
        TestSupport::ScriptedPostOffice office;
        boost::shared_ptr<ScriptedInnerProvider> inner;
        TestSupport::RecordingHandler handler;
        TestSupport::RecordingItemConsumer consumer;
    };

    TEST(FailoverClusterAwareProviderTest, ConsumeTakesItemsOverAndAnEmptyOneEmptiesWhatWasFound)
    {
        HeldSetup setup;
        const JobPtr handle = Qarn::Pvk::ResolveItemJob::Start(
            setup.inner, &setup.office, &Samples::Factory(), Machine(u"vm-1"), SharedUnit(), setup.consumer, setup.handler);
        Qarn::Pvk::ResolveItemJob* const job = dynamic_cast<Qarn::Pvk::ResolveItemJob*>(handle.get());
        ASSERT_TRUE(job);
        std::auto_ptr<Qarn::Zel::Item> item(
            new Qarn::Zel::ReadOnlyItem(Machine(u"vm-1"), u"early", std::auto_ptr<Por::View::Unit>()));
        EXPECT_TRUE(job->Consume(item));
        EXPECT_FALSE(item.get());
        std::auto_ptr<Qarn::Zel::Item> empty;
        EXPECT_FALSE(job->Consume(empty));
        ASSERT_TRUE(setup.service->RunOne());
        ASSERT_TRUE(setup.handler.WaitForCompletion());
        EXPECT_TRUE(setup.handler.GetResult().Succeeded());
        // Found was empty after the inner resolve: the clusters were asked.
        EXPECT_EQ(setup.office.GetRequestCount(), 1U);
        EXPECT_EQ(setup.consumer.GetCallCount(), 0);
    }

    TEST(FailoverClusterAwareProviderTest, CancellingTheInnerResolveEndsWithItsErrorAndNoItem)
    {
        HeldSetup setup;
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider(
            Qarn::Pvk::CreateFailoverClusterAwareProvider(setup.inner, &setup.office, &Samples::Factory()));
        const JobPtr job = provider->ResolveItem(Machine(u"vm-2"), SharedUnit(), setup.consumer, setup.handler);
        EXPECT_FALSE(setup.handler.IsCompleted());
        job->Cancel();
        ASSERT_TRUE(setup.service->RunOne());
        ASSERT_TRUE(setup.handler.WaitForCompletion());
        // The inner provider's error unchanged: its work's data-binding job
        // names itself above the cancel.
        EXPECT_THAT(setup.handler.GetResult(),
            TestSupport::ChainIs(TestSupport::DataBindingJobRecord(), Async::kCancelledCode));
        EXPECT_EQ(setup.consumer.GetCallCount(), 0);
        EXPECT_EQ(setup.office.GetRequestCount(), 0U);
    }

    // The caller lets go of the resolve while the inner provider runs: the
    // inner provider completes into the live job, which asks the clusters no
    // more and tells the caller nothing.
    TEST(FailoverClusterAwareProviderTest, AResolveLetGoOfWhileTheInnerProviderRunsCompletesIntoTheLiveJob)
    {
        HeldSetup setup;
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider(
            Qarn::Pvk::CreateFailoverClusterAwareProvider(setup.inner, &setup.office, &Samples::Factory()));
        provider->ResolveItem(Machine(u"vm-2"), SharedUnit(), setup.consumer, setup.handler).reset();
        while (setup.service->RunOne())
        {
        }
        EXPECT_THAT(setup.handler.GetResult(),
            TestSupport::ChainIs(TestSupport::DataBindingJobRecord(), Async::kCancelledCode));
        EXPECT_EQ(setup.handler.GetCount(), 1);
        EXPECT_EQ(setup.consumer.GetCallCount(), 0);
        EXPECT_EQ(setup.office.GetRequestCount(), 0U);
    }

    // The server core over a memory store as component 272: only the
    // non-aggregated clusters of the failover type are read.
    TEST(FailoverClusterAwareProviderTest, AMachineKnownOnlyToAStoredFailoverClusterResolves)
    {
        TestSupport::ItemStoreFixture store;
        TestSupport::RecordingPostOffice office(store.GetPostOffice());
        ClusterFixtures::ClusterTable otherType =
            FailoverCluster(u"c-other", {MachineResource(u"R1", u"vm-1", u"app-other")});
        otherType.typeId = u"11111111-2222-3333-4444-555555555555";
        ClusterFixtures::ClusterTable aggregated =
            FailoverCluster(u"c-agg", {MachineResource(u"R1", u"vm-1", u"app-agg")});
        aggregated.aggregated = true;
        ASSERT_TRUE(store.StoreUnit(*Stored(ClusterFixtures::Build(otherType))).Succeeded());
        ASSERT_TRUE(store.StoreUnit(*Stored(ClusterFixtures::Build(aggregated))).Succeeded());
        ASSERT_TRUE(
            store.StoreUnit(*Stored(Cluster(u"c-1", {MachineResource(u"R1", u"vm-1", u"app-1", Str(u"node-1"))})))
                .Succeeded());
        ASSERT_TRUE(store.StoreUnit(*Stored(Cluster(u"c-2", {MachineResource(u"R1", u"vm-2", u"app-2")}))).Succeeded());

        const boost::shared_ptr<ScriptedInnerProvider> inner(new ScriptedInnerProvider);
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider(
            Qarn::Pvk::CreateFailoverClusterAwareProvider(inner, &office, &store.GetFactory()));

        const Outcome found = Resolve(*provider, Machine(u"VM-1"));
        EXPECT_TRUE(found.result.Succeeded());
        ASSERT_EQ(found.items.size(), 1U);
        EXPECT_EQ(found.items[0]->DisplayedName(), u"app-1");
        EXPECT_EQ(found.items[0]->PathElement(), u"VM-1");
        const Por::View::Property* node =
            Por::Util::FindProperty(*found.items[0]->Data(), Por::PropertyName("CurrentNode"));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Por::Util::GetUnitValue<WString>(node->GetUnit()), u"node-1");

        const Outcome unknown = Resolve(*provider, Machine(u"vm-3"));
        EXPECT_TRUE(unknown.result.Succeeded());
        EXPECT_TRUE(unknown.items.empty());
        EXPECT_EQ(office.GetRequestCount(), 2U);
    }
}
