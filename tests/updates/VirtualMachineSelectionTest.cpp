#include "updates/VirtualMachineProtection.h"
#include "updates/VirtualMachineSelection.h"

#include "cluster/ClusterQuery.h"
#include "cluster/ClusterSchema.h"
#include "items/ItemQueryPatterns.h"
#include "items/ItemSamples.h"
#include "por/ops/UnitEquality.h"
#include "support/AllocationFailure.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ItemStoreFixture.h"
#include "support/RecordingPostOffice.h"
#include "support/RecordingSelection.h"

#include <gmock/gmock.h>

#include <atomic>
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
    using TestSupport::ErrorIs;

    typedef boost::shared_ptr<Async::Job> JobPtr;
    typedef Common::WString WString;

    const std::uint32_t kFailureCode = 0x7E570054;

    Common::Error Failure() { return Common::Error(0x7E57005400000001ULL, kFailureCode, "failed"); }

    const WString kWindowsType = ClusterManager::kFailoverClusterTypeId;

    // A stored "ClusterManager::Cluster" record; a null local node leaves
    // out "LocalNodeId".
    UnitPtr ClusterRecord(const WString& id, const WString& typeId, UnitPtr localNode)
    {
        UnitPtr key = ClusterManager::MakeClusterKey(optional_type<WString>(id), optional_type<WString>(typeId),
            optional_type<Common::Guid>(), false, Factory());
        UnitPtr record = ClusterManager::MakeKeyedObject(ClusterManager::Schema::kClusterClass, key, Factory());
        // The store keys its objects by the "PrimaryKey" property.
        Por::Util::AddNilTraitToProperty(*record, Por::PropertyName("Key"), Por::PropertyName("PrimaryKey"), Factory());
        if (localNode.get())
            Por::Util::AddProperty(*record, Por::PropertyName("LocalNodeId"), localNode, Factory());
        return record;
    }

    ItemKey Machine(const WString& id) { return ItemKey(id, "vok::vm::machine"); }

    // A post office that fails its n-th report (from 1) and forwards the
    // others.
    class FailingReportOffice : public Dml::PostOffice
    {
    public:
        FailingReportOffice(Dml::PostOffice& inner, int failing) : m_inner(inner), m_failing(failing) {}

        boost::shared_ptr<Async::Job> Subscribe(const Dml::ViewSpec& specification, Dml::ReportReader& reader,
            std::auto_ptr<Dml::Subscription>& subscription, Async::ActionHandler& handler) override
        {
            return m_inner.Subscribe(specification, reader, subscription, handler);
        }

        boost::shared_ptr<Async::Job> Report(
            const Dml::ViewSpec& specification, Dml::ReportReader& reader, Async::ActionHandler& handler) override
        {
            if (++m_reports == m_failing)
                return Async::CompleteWithError(handler, Failure());
            return m_inner.Report(specification, reader, handler);
        }

        int GetReports() const { return m_reports; }

    private:
        Dml::PostOffice& m_inner;
        const int m_failing;
        std::atomic<int> m_reports{0};
    };

    // The store with the cluster records and the machines of the include
    // table; selections go through the recording decorator.
    struct SelectionSetup
    {
        SelectionSetup() : recorder(store.GetPostOffice()) { store.OfferPostOffice(recorder); }

        std::auto_ptr<Qarn::Pvk::Selection> Make(Dml::PostOffice* office = nullptr)
        {
            return Qarn::Pvk::CreateVirtualMachineSelection(&target, &Factory(), office ? office : &recorder);
        }

        void StoreCluster(const WString& id, const WString& typeId, UnitPtr localNode)
        {
            ASSERT_TRUE(store.StoreUnit(*ClusterRecord(id, typeId, localNode)).Succeeded());
        }

        void StoreMachine(const WString& id, UnitPtr data)
        {
            ASSERT_TRUE(store.StoreItem(*MakeItem(Machine(id), id, {}, data)).Succeeded());
        }

        Common::Error Include(
            Qarn::Pvk::Selection& selection, const ItemKey& key, const SharedUnit& query = SharedUnit())
        {
            TestSupport::RecordingHandler handler;
            const JobPtr job = selection.Include(key, query, handler);
            EXPECT_TRUE(handler.WaitForCompletion());
            EXPECT_EQ(1, handler.GetCount());
            return handler.GetResult();
        }

        TestSupport::ItemStoreFixture store;
        TestSupport::RecordingPostOffice recorder;
        TestSupport::RecordingSelection target;
    };

    TEST(VirtualMachineSelectionTest, IncludesAnItemUnlessItsCurrentNodeIsAnotherThanTheLocalOne)
    {
        enum class Clusters
        {
            None,
            LocalNode,
            LocalNodeThenWithout,
            LocalNodeAsNumber,
            LocalNodeOfAnotherType,
        };
        const struct
        {
            const char* name;
            Clusters clusters;
        } clusterCases[] = {
            {"no cluster record", Clusters::None},
            {"one record naming node-A", Clusters::LocalNode},
            {"a record naming node-A, then one without", Clusters::LocalNodeThenWithout},
            {"a record whose local node is a number", Clusters::LocalNodeAsNumber},
            {"node-A named by a record of another cluster type", Clusters::LocalNodeOfAnotherType},
        };
        const struct
        {
            const char* id;
            std::function<UnitPtr()> data;
            bool stored;
            // Left out when the local node is node-A.
            bool leftOutOnNodeA;
        } itemCases[] = {
            {"missing", nullptr, false, false},
            {"no-data", nullptr, true, false},
            {"no-current-node", [] { return Comp(Prop("Other", Str(u"node-B"))); }, true, false},
            {"equal", [] { return Comp(Prop("CurrentNode", Str(u"node-A"))); }, true, false},
            {"one-unit-longer", [] { return Comp(Prop("CurrentNode", Str(u"node-AA"))); }, true, true},
            {"one-unit-shorter", [] { return Comp(Prop("CurrentNode", Str(u"node-"))); }, true, true},
            {"different", [] { return Comp(Prop("CurrentNode", Str(u"node-B"))); }, true, true},
            {"other-case", [] { return Comp(Prop("CurrentNode", Str(u"NODE-A"))); }, true, true},
            {"number", [] { return Comp(Prop("CurrentNode", Val(std::uint32_t(7)))); }, true, false},
            {"not-composite", [] { return Str(u"node-B"); }, true, false},
        };

        for (const auto& clusterCase : clusterCases)
        {
            SCOPED_TRACE(clusterCase.name);
            SelectionSetup setup;
            switch (clusterCase.clusters)
            {
                case Clusters::None:
                    break;
                case Clusters::LocalNode:
                    setup.StoreCluster(u"c1", kWindowsType, Str(u"node-A"));
                    break;
                case Clusters::LocalNodeThenWithout:
                    setup.StoreCluster(u"c1", kWindowsType, Str(u"node-A"));
                    setup.StoreCluster(u"c2", kWindowsType, UnitPtr());
                    break;
                case Clusters::LocalNodeAsNumber:
                    setup.StoreCluster(u"c1", kWindowsType, Val(std::uint32_t(7)));
                    break;
                case Clusters::LocalNodeOfAnotherType:
                    setup.StoreCluster(u"c1", u"11111111-2222-3333-4444-555555555555", Str(u"node-A"));
                    break;
            }
            std::vector<WString> expected;
            for (const auto& item : itemCases)
            {
                const WString id(item.id, item.id + std::char_traits<char>::length(item.id));
                if (item.stored)
                    setup.StoreMachine(id, item.data ? item.data() : UnitPtr());
                if (!(clusterCase.clusters == Clusters::LocalNode && item.leftOutOnNodeA))
                    expected.push_back(id);
            }
            const std::auto_ptr<Qarn::Pvk::Selection> selection = setup.Make();
            for (const auto& item : itemCases)
            {
                SCOPED_TRACE(item.id);
                const WString id(item.id, item.id + std::char_traits<char>::length(item.id));
                const Common::Error result = setup.Include(*selection, Machine(id));
                EXPECT_TRUE(result.Succeeded()) << testing::PrintToString(TestSupport::ChainCodes(result));
            }
            std::vector<WString> included;
            for (const auto& include : setup.target.GetIncludes())
                included.push_back(include.key.LocalID);
            EXPECT_EQ(expected, included);
        }
    }

    TEST(VirtualMachineSelectionTest, AsksForTheWindowsClustersThenTheItemWithTheCallersQuery)
    {
        SelectionSetup setup;
        setup.StoreCluster(u"c1", kWindowsType, Str(u"node-A"));
        setup.StoreMachine(u"vm", Comp(Prop("CurrentNode", Str(u"node-A"))));
        const std::auto_ptr<Qarn::Pvk::Selection> selection = setup.Make();
        const SharedUnit query = Share(Comp(Prop("Limit", Val(std::uint32_t(3)))));
        ASSERT_TRUE(setup.Include(*selection, Machine(u"vm"), query).Succeeded());

        const std::vector<TestSupport::RecordedViewSpec> requests = setup.recorder.GetRequests();
        ASSERT_EQ(2U, requests.size());
        const UnitPtr clusters = ClusterManager::MakeClusterQuery(
            optional_type<Common::Guid>(), std::vector<WString>{kWindowsType}, Factory());
        EXPECT_TRUE(Por::Util::UnitsEqual(*clusters, *requests[0].selection));
        EXPECT_FALSE(requests[0].options);
        const Dml::ViewSpec item = Qarn::Zel::Query::Patterns::MakeItemPattern(Machine(u"vm"), Factory());
        EXPECT_TRUE(Por::Util::UnitsEqual(*item.selection, *requests[1].selection));
        // The host's query goes on as it is, to the resolve and to the target.
        EXPECT_EQ(query.get(), requests[1].optionsHandle.get());
        const auto includes = setup.target.GetIncludes();
        ASSERT_EQ(1U, includes.size());
        EXPECT_EQ(Machine(u"vm"), includes[0].key);
        EXPECT_EQ(query.get(), includes[0].query.get());
    }

    TEST(VirtualMachineSelectionTest, AFailingStepEndsTheIncludeWithItsError)
    {
        {
            SCOPED_TRACE("the cluster report fails");
            SelectionSetup setup;
            FailingReportOffice office(setup.recorder, 1);
            const std::auto_ptr<Qarn::Pvk::Selection> selection = setup.Make(&office);
            EXPECT_THAT(setup.Include(*selection, Machine(u"vm")), TestSupport::ChainIs(TestSupport::ErrorIs(kFailureCode, TestSupport::LineTagIs(0x7E57005400000001ULL))));
            EXPECT_EQ(1, office.GetReports());
            EXPECT_TRUE(setup.target.GetIncludes().empty());
        }
        {
            SCOPED_TRACE("the resolve fails");
            SelectionSetup setup;
            FailingReportOffice office(setup.recorder, 2);
            const std::auto_ptr<Qarn::Pvk::Selection> selection = setup.Make(&office);
            EXPECT_THAT(setup.Include(*selection, Machine(u"vm")), TestSupport::ChainIs(TestSupport::ErrorIs(kFailureCode, TestSupport::LineTagIs(0x7E57005400000001ULL))));
            EXPECT_EQ(2, office.GetReports());
            EXPECT_TRUE(setup.target.GetIncludes().empty());
        }
        {
            SCOPED_TRACE("the target fails");
            SelectionSetup setup;
            setup.target.SetFailure(Failure());
            const std::auto_ptr<Qarn::Pvk::Selection> selection = setup.Make();
            EXPECT_THAT(setup.Include(*selection, Machine(u"vm")), TestSupport::ChainIs(TestSupport::ErrorIs(kFailureCode, TestSupport::LineTagIs(0x7E57005400000001ULL))));
            EXPECT_EQ(1U, setup.target.GetIncludes().size());
        }
    }

    TEST(VirtualMachineSelectionTest, AnIncludeThatCannotBeBuiltThrowsAndCallsNoHandler)
    {
        SelectionSetup setup;
        const std::auto_ptr<Qarn::Pvk::Selection> selection = setup.Make();
        for (std::size_t skip : {0U, 1U, 2U, 3U})
        {
            TestSupport::RecordingHandler handler;
            {
                TestSupport::AllocationFailureInjector failing(skip, 1);
                EXPECT_THROW(selection->Include(Machine(u"vm"), SharedUnit(), handler), std::bad_alloc) << skip;
            }
            EXPECT_EQ(0, handler.GetCount());
        }
        EXPECT_EQ(0U, setup.recorder.GetRequestCount());
        EXPECT_TRUE(setup.target.GetIncludes().empty());
    }

    TEST(VirtualMachineSelectionTest, TheOtherTwoOperationsGoToTheTarget)
    {
        SelectionSetup setup;
        const std::auto_ptr<Qarn::Pvk::Selection> selection = setup.Make();
        const Qarn::Pvk::SelectionSecondArguments first{boost::make_shared<int>(1)};
        const Qarn::Pvk::SelectionSecondArguments second{boost::make_shared<int>(2)};
        const Qarn::Pvk::SelectionSecondArguments secondResult{boost::make_shared<int>(3)};
        const Qarn::Pvk::SelectionThirdArguments third{boost::make_shared<int>(4)};
        const Qarn::Pvk::SelectionThirdArguments thirdResult{boost::make_shared<int>(5)};
        setup.target.SetSecondResult(secondResult);
        setup.target.SetThirdResult(thirdResult);

        EXPECT_EQ(secondResult.value, selection->SecondOperation(first, second).value);
        EXPECT_EQ(thirdResult.value, selection->ThirdOperation(third).value);
        ASSERT_EQ(2U, setup.target.GetSecondArguments().size());
        EXPECT_EQ(first.value, setup.target.GetSecondArguments()[0].value);
        EXPECT_EQ(second.value, setup.target.GetSecondArguments()[1].value);
        ASSERT_EQ(1U, setup.target.GetThirdArguments().size());
        EXPECT_EQ(third.value, setup.target.GetThirdArguments()[0].value);
        EXPECT_EQ(&setup.target, static_cast<Qarn::Pvk::SelectionBase&>(*selection).GetTargetSelection());
        // No include was asked for.
        EXPECT_EQ(0U, setup.recorder.GetRequestCount());
    }
}
