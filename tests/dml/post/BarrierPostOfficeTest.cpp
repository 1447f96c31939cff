#include "dml/post/LayerSamples.h"

#include "async/Errors.h"
#include "dml/post/BarrierPostOffice.h"
#include "dml/store/Errors.h"
#include "por/ModuleError.h"
#include "support/ErrorCode.h"
#include "support/ScriptedPostOffice.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

using namespace LayerSamples;

namespace
{
    UnitPtr Object(std::uint32_t id) { return Task(id, 0, 0, 0); }

    UnitPtr Limit(UnitPtr value) { return Comp(Prop("Dml::DataStreamLimit", value)); }

    // A barrier post office over a scripted one, whose Subscribe reports the
    // objects queued for it.
    struct BarrierSetup
    {
        BarrierSetup() : scripted(boost::make_shared<TestSupport::ScriptedPostOffice>()), office(scripted, Factory()) {}

        void QueueReport(std::uint32_t count)
        {
            std::vector<SharedUnit> objects;
            for (std::uint32_t id = 1; id <= count; ++id)
                objects.push_back(Share(Object(id)));
            scripted->Queue(TestSupport::ScriptedResponse(objects));
        }

        Common::Error Subscribe(UnitPtr options)
        {
            const Dml::ViewSpec spec(Share(Comp()), options.get() ? Share(options) : SharedUnit());
            return Done([&](Async::ActionHandler& h) { return office.Subscribe(spec, snapshot, subscription, h); });
        }

        std::string Read()
        {
            NotificationReader changes;
            EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }).IsEmpty());
            return changes.Text();
        }

        std::shared_ptr<TestSupport::ScriptedSubscriptionState> Inner() const
        {
            return scripted->GetLastSubscription();
        }

        boost::shared_ptr<TestSupport::ScriptedPostOffice> scripted;
        Dml::Server::BarrierPostOffice office;
        IdReader snapshot;
        std::auto_ptr<Dml::Subscription> subscription;
    };

    TEST(BarrierPostOfficeTest, InitialReportBeyondTheLimitComesWithTheFollowingReads)
    {
        BarrierSetup setup;
        setup.QueueReport(5);
        ASSERT_TRUE(setup.Subscribe(Limit(Val(std::uint32_t(3)))).IsEmpty());
        EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), setup.snapshot.ids);
        ASSERT_TRUE(setup.subscription.get());

        setup.Inner()->PushAppeared(*Object(6));
        EXPECT_EQ("+4;+5;", setup.Read());
        EXPECT_EQ(0, setup.Inner()->GetReadCount());
        EXPECT_EQ("+6;", setup.Read());
        EXPECT_EQ(1, setup.Inner()->GetReadCount());
    }

    TEST(BarrierPostOfficeTest, NotificationsBeyondTheLimitKeepTheirKindAndOrder)
    {
        BarrierSetup setup;
        ASSERT_TRUE(setup.Subscribe(Limit(Val(std::uint32_t(2)))).IsEmpty());
        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> inner = setup.Inner();
        inner->PushAppeared(*Object(1));
        inner->PushChanged(*Object(2), *Object(3));
        inner->PushDisappeared(*Object(4));
        EXPECT_EQ("+1;~2>3;", setup.Read());
        inner->PushAppeared(*Object(9));
        EXPECT_EQ("-4;", setup.Read());
        EXPECT_EQ(1, inner->GetReadCount());

        // Held back: a change with both units, and a disappearance.
        inner->PushAppeared(*Object(5));
        inner->PushChanged(*Object(6), *Object(7));
        inner->PushDisappeared(*Object(8));
        EXPECT_EQ("+9;+5;", setup.Read());
        EXPECT_EQ("~6>7;-8;", setup.Read());
        EXPECT_EQ(2, inner->GetReadCount());
        EXPECT_EQ("", setup.Read());
        EXPECT_EQ(3, inner->GetReadCount());
    }

    TEST(BarrierPostOfficeTest, ReadWhileAnotherIsInProgressIsRefused)
    {
        BarrierSetup setup;
        ASSERT_TRUE(setup.Subscribe(Limit(Val(std::uint32_t(2)))).IsEmpty());
        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> inner = setup.Inner();
        inner->SetHoldReads(true);
        NotificationReader first;
        TestSupport::RecordingHandler firstHandler;
        const JobPtr firstJob = setup.subscription->Read(first, firstHandler);
        EXPECT_FALSE(firstHandler.IsCompleted());

        NotificationReader second;
        const Common::Error refused =
            Done([&](Async::ActionHandler& h) { return setup.subscription->Read(second, h); });
        EXPECT_THAT(refused, TestSupport::ChainIs(TestSupport::ErrorIs(Async::kLogicErrorCode)));
        EXPECT_EQ(1, inner->GetReadCount());

        inner->PushAppeared(*Object(1));
        ASSERT_TRUE(inner->ReleaseHeldRead());
        EXPECT_EQ(1, firstHandler.GetCount());
        EXPECT_TRUE(firstHandler.GetResult().IsEmpty());
        EXPECT_EQ("+1;", first.Text());
        EXPECT_TRUE(second.calls.empty());

        // Idle again.
        inner->SetHoldReads(false);
        inner->PushAppeared(*Object(2));
        EXPECT_EQ("+2;", setup.Read());
    }

    TEST(BarrierPostOfficeTest, InnerFailuresPassOnAndTheQueueStays)
    {
        BarrierSetup setup;
        setup.QueueReport(3);
        ASSERT_TRUE(setup.Subscribe(Limit(Val(std::uint32_t(1)))).IsEmpty());
        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> inner = setup.Inner();
        EXPECT_EQ("+2;", setup.Read());
        EXPECT_EQ("+3;", setup.Read());

        const Common::Error failure(0x1234, 0x654321);
        inner->SetHoldReads(true);
        NotificationReader changes;
        TestSupport::RecordingHandler handler;
        const JobPtr job = setup.subscription->Read(changes, handler);
        inner->PushAppeared(*Object(4));
        inner->PushAppeared(*Object(5));
        ASSERT_TRUE(inner->ReleaseHeldRead(failure));
        EXPECT_EQ(failure.GetRecord(), handler.GetResult().GetRecord());
        EXPECT_EQ("+4;", changes.Text());
        inner->SetHoldReads(false);
        EXPECT_EQ("+5;", setup.Read());
    }

    TEST(BarrierPostOfficeTest, WithoutALimitEverythingPasses)
    {
        BarrierSetup setup;
        setup.QueueReport(3);
        ASSERT_TRUE(setup.Subscribe(Comp(Prop("FullObjectNotifications", Val(true)))).IsEmpty());
        EXPECT_EQ(3U, setup.snapshot.ids.size());
        for (std::uint32_t id = 1; id <= 4; ++id)
            setup.Inner()->PushAppeared(*Object(id));
        EXPECT_EQ("+1;+2;+3;+4;", setup.Read());

        // A Report is never limited.
        setup.QueueReport(4);
        IdReader report;
        const Dml::ViewSpec spec(Share(Comp()), Share(Limit(Val(std::uint32_t(1)))));
        ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return setup.office.Report(spec, report, h); }).IsEmpty());
        EXPECT_EQ(4U, report.ids.size());
    }

    TEST(BarrierPostOfficeTest, LimitsThatAreNoUnsigned32BitValueOrZeroAreThrown)
    {
        struct Case
        {
            const char* name;
            std::function<UnitPtr()> limit;
            std::uint32_t code;
        };
        const Case cases[] = {
            {"signed", [] { return Val(std::int32_t(3)); }, Por::kTypeMismatchCode},
            {"64-bit", [] { return Val(3ULL); }, Por::kTypeMismatchCode},
            {"zero", [] { return Val(std::uint32_t(0)); }, Dml::kFailureCode},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            BarrierSetup setup;
            const Dml::ViewSpec spec(Share(Comp()), Share(Limit(c.limit())));
            TestSupport::RecordingHandler handler;
            const Common::Error thrown = TestSupport::ThrownError(
                [&] { setup.office.Subscribe(spec, setup.snapshot, setup.subscription, handler); });
            EXPECT_EQ(c.code, thrown.GetCode());
            if (c.code == Dml::kFailureCode)
            {
                EXPECT_THAT(thrown,
                    TestSupport::ErrorIs(c.code, TestSupport::CatalogueMessageIs(Common::Msg::DmlStreamLimitZero),
                        TestSupport::TraceLevelRecordIs(1)));
            }
            EXPECT_FALSE(handler.IsCompleted());
            EXPECT_EQ(0U, setup.scripted->GetRequestCount());
            EXPECT_FALSE(setup.subscription.get());
        }
    }
}
