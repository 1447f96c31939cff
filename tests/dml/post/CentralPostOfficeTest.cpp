#include "dml/post/CentralPostOffice.h"

#include "dml/store/MemoryStoreSamples.h"
#include "por/ops/UnitEquality.h"
#include "support/ErrorCode.h"
#include "support/ScriptedPostOffice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace StoreSamples;
    using Dml::Server::CentralPostOffice;
    using TestSupport::ErrorIs;
    using TestSupport::ScriptedPostOffice;

    // Keeps every call's handler until the test completes it.
    class HeldOffice : public Dml::PostOffice
    {
    public:
        JobPtr Subscribe(const Dml::ViewSpec&, Dml::ReportReader&, std::auto_ptr<Dml::Subscription>&,
            Async::ActionHandler& handler) override
        {
            pending.push_back(&handler);
            return JobPtr();
        }
        JobPtr Report(const Dml::ViewSpec&, Dml::ReportReader&, Async::ActionHandler& handler) override
        {
            pending.push_back(&handler);
            return JobPtr();
        }

        void CompleteFirst(const Common::Error& result = Common::Error())
        {
            Async::ActionHandler* const handler = pending.front();
            pending.erase(pending.begin());
            handler->Complete(result);
        }

        std::vector<Async::ActionHandler*> pending;
    };

    class NullReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit&) override {}
    };

    Dml::ViewSpec Selection(UnitPtr selection, UnitPtr options = UnitPtr())
    {
        return Dml::ViewSpec(Share(selection), options.get() ? Share(options) : SharedUnit());
    }

    struct Central
    {
        Central() : fallback(new ScriptedPostOffice), owned(fallback), central(owned, Factory()) {}

        Common::Error Register(const Dml::ViewSpec& zone, Dml::PostOffice& office, std::uint32_t& index)
        {
            return Done([&](Async::ActionHandler& h) { return central.Register(zone, office, index, h); });
        }

        std::uint32_t Register(UnitPtr selection, Dml::PostOffice& office)
        {
            std::uint32_t index = 0;
            EXPECT_TRUE(Register(Selection(selection), office, index).IsEmpty());
            return index;
        }

        Common::Error Unregister(std::uint32_t index)
        {
            return Done([&](Async::ActionHandler& h) { return central.Unregister(index, h); });
        }

        Common::Error Report(const Dml::ViewSpec& specification)
        {
            NullReader reader;
            return Done([&](Async::ActionHandler& h) { return central.Report(specification, reader, h); });
        }

        // The default office, owned by the central post office.
        ScriptedPostOffice* fallback;
        std::auto_ptr<Dml::PostOffice> owned;
        CentralPostOffice central;
    };

    UnitPtr PQ(std::uint32_t p, std::uint32_t q) { return Comp(Prop("P", Val(p)), Prop("Q", Val(q))); }
    UnitPtr P(std::uint32_t p) { return Comp(Prop("P", Val(p))); }
    UnitPtr Q(std::uint32_t q) { return Comp(Prop("Q", Val(q))); }

    TEST(CentralPostOfficeTest, RoutesEachRequestToTheOneCoveringZoneElseToTheDefault)
    {
        enum Zones
        {
            None,
            POnly,
            PAndQ
        };
        struct Row
        {
            const char* label;
            Zones zones;
            std::function<UnitPtr()> request;
            // 0 the default office, 1 the zone P = 1, 2 the zone Q = 2.
            int office;
            std::vector<std::uint32_t> error;
        };
        const std::vector<Row> rows = {
            {"nothing registered", None, [] { return PQ(1, 2); }, 0, {}},
            {"covered, more asked", POnly, [] { return PQ(1, 2); }, 1, {}},
            {"covered exactly", POnly, [] { return P(1); }, 1, {}},
            {"another value", POnly, [] { return PQ(3, 2); }, 0, {}},
            {"property missing", POnly, [] { return Q(2); }, 0, {}},
            {"no composite", POnly, [] { return Val(1U); }, 0, {}},
            {"covered by one of two", PAndQ, [] { return PQ(1, 7); }, 1, {}},
            {"covered by the other", PAndQ, [] { return PQ(7, 2); }, 2, {}},
            {"covered by both", PAndQ, [] { return PQ(1, 2); }, -1, {0xFC002A, 0xFC0026}},
        };
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.label);
            Central setup;
            ScriptedPostOffice first;
            ScriptedPostOffice second;
            if (row.zones != None)
            {
                EXPECT_EQ(1U, setup.Register(P(1), first));
            }
            if (row.zones == PAndQ)
            {
                EXPECT_EQ(2U, setup.Register(Q(2), second));
            }

            const Common::Error result = setup.Report(Selection(row.request()));
            EXPECT_THAT(result, TestSupport::ChainIs(row.error));
            EXPECT_EQ(row.office == 0 ? 1U : 0U, setup.fallback->GetRequestCount());
            EXPECT_EQ(row.office == 1 ? 1U : 0U, first.GetRequestCount());
            EXPECT_EQ(row.office == 2 ? 1U : 0U, second.GetRequestCount());
            if (!row.error.empty())
            {
                EXPECT_THAT(result,
                    ErrorIs(0xFC002A, TestSupport::CatalogueMessageIs(Common::Msg::DmlDelegateUndetermined),
                        TestSupport::NumberParameterIs("TraceLevel", 1)));
                EXPECT_THAT(result.GetSubError(),
                    ErrorIs(0xFC0026, TestSupport::CatalogueMessageIs(Common::Msg::DmlMoreThanOneMatch)));
            }
        }
    }

    TEST(CentralPostOfficeTest, DelegateGetsTheRequestAndItsResultComesBackUnchanged)
    {
        Central setup;
        ScriptedPostOffice zoned;
        setup.Register(P(1), zoned);
        zoned.Queue(TestSupport::ScriptedResponse({Share(PQ(1, 5))}));
        const Common::Error failure(0x77, 0xFC001B, "gone");
        zoned.Queue(TestSupport::ScriptedResponse({}, failure));

        std::auto_ptr<Dml::Subscription> subscription;
        NullReader reader;
        const Dml::ViewSpec request = Selection(PQ(1, 5), Comp(Prop("FullObjectNotifications", Val(true))));
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) {
            return setup.central.Subscribe(request, reader, subscription, h);
        }).IsEmpty());
        EXPECT_TRUE(subscription.get());
        EXPECT_EQ(1U, zoned.GetSubscriptions().size());
        EXPECT_THAT(setup.Report(request), TestSupport::ChainIs(ErrorIs(0xFC001B)));

        const std::vector<TestSupport::RecordedRequest> requests = zoned.GetRequests();
        ASSERT_EQ(2U, requests.size());
        EXPECT_TRUE(requests[0].subscribe);
        EXPECT_FALSE(requests[1].subscribe);
        // The options go down as they came.
        ASSERT_TRUE(requests[1].options);
        EXPECT_TRUE(Por::Util::UnitsEqual(*request.options, *requests[1].options));
        EXPECT_TRUE(Por::Util::UnitsEqual(*request.selection, *requests[1].selection));
    }

    TEST(CentralPostOfficeTest, RequestWithoutSelectionReachesNoOffice)
    {
        Central setup;
        NullReader reader;
        std::auto_ptr<Dml::Subscription> subscription;
        const Dml::ViewSpec noSelection(SharedUnit(), Share(Comp()));
        TestSupport::RecordingHandler report;
        EXPECT_FALSE(setup.central.Report(noSelection, reader, report));
        TestSupport::RecordingHandler subscribe;
        EXPECT_FALSE(setup.central.Subscribe(noSelection, reader, subscription, subscribe));
        for (TestSupport::RecordingHandler* handler : {&report, &subscribe})
        {
            EXPECT_EQ(1, handler->GetCount());
            EXPECT_THAT(handler->GetResult(),
                TestSupport::ChainIs(ErrorIs(
                    0xFC0025, TestSupport::CatalogueMessageIs(Common::Msg::DmlInvalidViewSpecificationNoPattern))));
        }
        EXPECT_EQ(0U, setup.fallback->GetRequestCount());
    }

    TEST(CentralPostOfficeTest, RegistrationIndexesGrowByOneAndAreNeverGivenAgain)
    {
        Central setup;
        ScriptedPostOffice a;
        ScriptedPostOffice b;
        ScriptedPostOffice c;
        EXPECT_EQ(1U, setup.Register(P(1), a));

        // The same selection with other options is the same zone; the
        // failure consumes no index.
        std::uint32_t index = 99;
        EXPECT_THAT(setup.Register(Selection(P(1), Comp(Prop("LimitOptions", Val(3U)))), b, index),
            TestSupport::ChainIs(
                ErrorIs(0xFC0029, TestSupport::CatalogueMessageIs(Common::Msg::DmlZoneAlreadyRegistered))));
        EXPECT_EQ(99U, index);
        EXPECT_THAT(setup.Register(Dml::ViewSpec(SharedUnit(), Share(Comp())), b, index),
            TestSupport::ChainIs(ErrorIs(0xFC0028, TestSupport::CatalogueMessageIs(Common::Msg::DmlInvalidZone))));
        EXPECT_EQ(99U, index);

        EXPECT_EQ(2U, setup.Register(P(2), b));
        EXPECT_TRUE(setup.Unregister(1).IsEmpty());
        EXPECT_EQ(3U, setup.Register(P(1), c));

        // The first registration kept working until it went; now c has its zone.
        EXPECT_TRUE(setup.Report(Selection(P(1))).IsEmpty());
        EXPECT_EQ(0U, a.GetRequestCount());
        EXPECT_EQ(1U, c.GetRequestCount());
    }

    TEST(CentralPostOfficeTest, UnregisterOfAnIndexNotRegisteredChangesNothing)
    {
        Central setup;
        ScriptedPostOffice zoned;
        const std::uint32_t index = setup.Register(P(1), zoned);
        for (const std::uint32_t missing : {0U, index + 1})
            EXPECT_THAT(setup.Unregister(missing),
                TestSupport::ChainIs(
                    ErrorIs(0xFC002B, TestSupport::CatalogueMessageIs(Common::Msg::DmlNoOfficeForIndex))));
        EXPECT_TRUE(setup.Report(Selection(P(1))).IsEmpty());
        EXPECT_EQ(1U, zoned.GetRequestCount());

        EXPECT_TRUE(setup.Unregister(index).IsEmpty());
        EXPECT_THAT(setup.Unregister(index), TestSupport::ChainIs(ErrorIs(0xFC002B)));
        EXPECT_TRUE(setup.Report(Selection(P(1))).IsEmpty());
        EXPECT_EQ(1U, zoned.GetRequestCount());
        EXPECT_EQ(1U, setup.fallback->GetRequestCount());
    }

    TEST(CentralPostOfficeTest, UnregisterDuringARunningReportCompletesAfterIt)
    {
        Central setup;
        HeldOffice held;
        const std::uint32_t index = setup.Register(P(1), held);

        NullReader reader;
        TestSupport::RecordingHandler report;
        const JobPtr reportJob = setup.central.Report(Selection(P(1)), reader, report);
        ASSERT_EQ(1U, held.pending.size());

        TestSupport::RecordingHandler unregister;
        const JobPtr unregisterJob = setup.central.Unregister(index, unregister);
        EXPECT_FALSE(unregister.IsCompleted());

        // Taken out of the list already: a new request goes to the default office.
        EXPECT_TRUE(setup.Report(Selection(P(1))).IsEmpty());
        EXPECT_EQ(1U, setup.fallback->GetRequestCount());
        EXPECT_EQ(1U, held.pending.size());
        // And the zone is free again.
        ScriptedPostOffice next;
        EXPECT_EQ(index + 1, setup.Register(P(1), next));

        held.CompleteFirst();
        EXPECT_EQ(1, report.GetCount());
        EXPECT_TRUE(report.GetResult().IsEmpty());
        EXPECT_EQ(1, unregister.GetCount());
        EXPECT_TRUE(unregister.GetResult().IsEmpty());
    }

    TEST(CentralPostOfficeTest, RegisterWaitsForTheRequestsChoosingARecord)
    {
        // A request holding a record's gateway lets the list go: Register
        // proceeds while the request's call is still running.
        Central setup;
        HeldOffice held;
        setup.Register(P(1), held);
        NullReader reader;
        TestSupport::RecordingHandler report;
        const JobPtr reportJob = setup.central.Report(Selection(PQ(1, 2)), reader, report);
        ScriptedPostOffice other;
        EXPECT_EQ(2U, setup.Register(Q(2), other));
        // The next request that both zones cover is refused; the running one is not.
        EXPECT_THAT(setup.Report(Selection(PQ(1, 2))), TestSupport::ChainIs(0xFC002A, 0xFC0026));
        held.CompleteFirst();
        EXPECT_TRUE(report.GetResult().IsEmpty());
    }

    TEST(CentralPostOfficeTest, NullDefaultOfficeIsRefused)
    {
        std::auto_ptr<Dml::PostOffice> none;
        EXPECT_THAT(TestSupport::ThrownError([&] { CentralPostOffice central(none, Factory()); }),
            ErrorIs(0xFC0027, TestSupport::CatalogueMessageIs(Common::Msg::DmlDefaultOfficeInvalid),
                TestSupport::NumberParameterIs("TraceLevel", 1)));
    }

    TEST(CentralPostOfficeTest, ZoneIsACopyOfTheRegisteredSelection)
    {
        Central setup;
        ScriptedPostOffice zoned;
        UnitPtr zone = P(1);
        Por::Construction::Unit* const raw = zone.get();
        const Dml::ViewSpec spec = Selection(zone);
        std::uint32_t index = 0;
        ASSERT_TRUE(setup.Register(spec, zoned, index).IsEmpty());
        // The registrant changes its unit afterwards; the zone stays.
        Por::Util::SetUnitValue(Por::Util::FindProperty(*raw, "P")->GetUnit(), 5U);
        EXPECT_TRUE(setup.Report(Selection(P(1))).IsEmpty());
        EXPECT_EQ(1U, zoned.GetRequestCount());
    }
}
