#include "dml/post/HandleSamples.h"

#include "async/Errors.h"
#include "dml/post/DataGatewaySamples.h"
#include "dml/post/DisposableHandles.h"
#include "por/UnitNesting.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedPostOffice.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>

#include <boost/make_shared.hpp>

#include <thread>

namespace
{
    using namespace HandleSamples;
    using TestSupport::CatalogueMessageIs;
    using TestSupport::ErrorIs;

    const std::uint32_t kDisposed = 0xFC0017;

    class NullReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit&) override {}
    };

    class NullSubscriptionReader : public Dml::SubscriptionReader
    {
    public:
        void Appeared(const Por::View::Unit&) override {}
        void Changed(const Por::View::Unit&, const Por::View::Unit&) override {}
        void Disappeared(const Por::View::Unit&) override {}
    };

    Dml::ViewSpec AnySpec() { return Dml::ViewSpec(Share(Comp()), SharedUnit()); }

    // A dispose manager with one handle of each kind over recording layers.
    struct Handles
    {
        Handles()
            : registry(boost::make_shared<RecordingRegistry>()),
              office(boost::make_shared<TestSupport::ScriptedPostOffice>()),
              offices(boost::make_shared<RecordingOfficeRegistry>()),
              editor(registry, manager),
              reader(office, manager),
              registrar(offices, manager)
        {
        }

        // Indexes from 40 up; keeps the handler of each call.
        class RecordingOfficeRegistry : public Dml::PostOfficeRegistry
        {
        public:
            JobPtr Register(
                const Dml::ViewSpec&, Dml::PostOffice&, std::uint32_t& index, Async::ActionHandler& handler) override
            {
                handlers.push_back(&handler);
                index = 40 + static_cast<std::uint32_t>(handlers.size());
                return Async::CompleteWithSuccess(handler);
            }
            JobPtr Unregister(std::uint32_t, Async::ActionHandler& handler) override
            {
                handlers.push_back(&handler);
                return Async::CompleteWithSuccess(handler);
            }
            std::vector<Async::ActionHandler*> handlers;
        };

        Common::Error DisposeAll()
        {
            return Done([&](Async::ActionHandler& h) { return manager.DisposeAll(h); });
        }

        Common::Error Report(const Dml::ViewSpec& spec = AnySpec())
        {
            NullReader sink;
            return Done([&](Async::ActionHandler& h) { return reader.Report(spec, sink, h); });
        }

        Common::Error Subscribe(std::auto_ptr<Dml::Subscription>& subscription, const Dml::ViewSpec& spec = AnySpec())
        {
            NullReader sink;
            return Done([&](Async::ActionHandler& h) { return reader.Subscribe(spec, sink, subscription, h); });
        }

        Common::Error Register(const Por::View::Unit& object)
        {
            return Done([&](Async::ActionHandler& h) { return editor.Register(object, h); });
        }

        Common::Error Update(const Por::View::Unit& key, const Por::View::Unit& patch)
        {
            return Done([&](Async::ActionHandler& h) { return editor.Update(key, patch, h); });
        }

        Common::Error Unregister(const Por::View::Unit& key)
        {
            return Done([&](Async::ActionHandler& h) { return editor.Unregister(key, h); });
        }

        Common::Error RegisterZone(TestSupport::ScriptedPostOffice& office)
        {
            std::uint32_t index = 0;
            return Done([&](Async::ActionHandler& h) { return registrar.Register(AnySpec(), office, index, h); });
        }

        Dml::DisposableObjectRegistry manager;
        boost::shared_ptr<RecordingRegistry> registry;
        boost::shared_ptr<TestSupport::ScriptedPostOffice> office;
        boost::shared_ptr<RecordingOfficeRegistry> offices;
        Dml::DisposableObjectEditor editor;
        Dml::DisposableServerPostOffice reader;
        Dml::DisposablePostOfficeRegistry registrar;
    };

    TEST(DisposableHandles, ForwardToTheirTargetsUntilDisposedAndThenAnswerDisposed)
    {
        Handles handles;
        const UnitPtr object = Object(1, 0, 2);
        const UnitPtr key = Key(1);
        const UnitPtr patch = Patch(1, 2, 3);
        TestSupport::ScriptedPostOffice zoneOffice;

        EXPECT_TRUE(handles.Register(*object).Succeeded());
        EXPECT_TRUE(handles.Update(*key, *patch).Succeeded());
        EXPECT_TRUE(handles.Unregister(*key).Succeeded());
        EXPECT_TRUE(handles.Report().Succeeded());
        std::auto_ptr<Dml::Subscription> subscription;
        EXPECT_TRUE(handles.Subscribe(subscription).Succeeded());
        EXPECT_TRUE(subscription.get());
        EXPECT_TRUE(handles.RegisterZone(zoneOffice).Succeeded());
        EXPECT_EQ(handles.registry->GetCalls().size(), 3U);
        EXPECT_EQ(handles.office->GetRequestCount(), 2U);
        ASSERT_EQ(handles.offices->handlers.size(), 1U);

        EXPECT_TRUE(handles.DisposeAll().Succeeded());
        const auto disposed =
            ErrorIs(kDisposed, CatalogueMessageIs(Common::Msg::DmlDisposedObject), TestSupport::TraceLevelRecordIs(1));
        const Common::Error registered = handles.Register(*object);
        EXPECT_THAT(registered, disposed);
        EXPECT_THAT(handles.Update(*key, *patch), disposed);
        EXPECT_THAT(handles.Unregister(*key), disposed);
        EXPECT_THAT(handles.Report(), disposed);
        EXPECT_THAT(handles.Subscribe(subscription), disposed);
        EXPECT_THAT(handles.RegisterZone(zoneOffice), disposed);
        EXPECT_THAT(Done([&](Async::ActionHandler& h) { return handles.registrar.Unregister(41, h); }), disposed);
        EXPECT_EQ(handles.registry->GetCalls().size(), 3U);
        EXPECT_EQ(handles.office->GetRequestCount(), 2U);

        // One error per kind of null object, shared by every disposed handle.
        Handles others;
        others.DisposeAll();
        EXPECT_EQ(others.Register(*object).GetRecord(), registered.GetRecord());
        EXPECT_NE(others.Report().GetRecord(), registered.GetRecord());
    }

    TEST(DisposableHandles, ARegistryHandlePassesTheCallersOwnHandler)
    {
        Handles handles;
        TestSupport::ScriptedPostOffice zoneOffice;
        std::uint32_t index = 0;
        TestSupport::RecordingHandler registered;
        TestSupport::RecordingHandler unregistered;
        handles.registrar.Register(AnySpec(), zoneOffice, index, registered);
        handles.registrar.Unregister(index, unregistered);
        EXPECT_EQ(index, 41U);
        EXPECT_THAT(handles.offices->handlers,
            testing::ElementsAre(static_cast<Async::ActionHandler*>(&registered), &unregistered));
    }

    TEST(DisposableHandles, AnEmptySpecificationIsRefusedBeforeAndAfterDisposal)
    {
        Handles handles;
        const Dml::ViewSpec empty;
        std::auto_ptr<Dml::Subscription> subscription;
        const auto refused = ErrorIs(0xFC001F, CatalogueMessageIs(u"DML: The request specification is empty."),
            TestSupport::TraceLevelRecordIs(1));
        const Common::Error first = handles.Report(empty);
        EXPECT_THAT(first, refused);
        EXPECT_THAT(handles.Subscribe(subscription, empty), refused);
        handles.DisposeAll();
        const Common::Error later = handles.Report(empty);
        EXPECT_THAT(later, refused);
        EXPECT_NE(later.GetRecord(), first.GetRecord());
        EXPECT_THAT(handles.Subscribe(subscription, empty), refused);
        EXPECT_EQ(handles.office->GetRequestCount(), 0U);

        // An options unit alone is a request.
        EXPECT_THAT(
            handles.Report(Dml::ViewSpec(SharedUnit(), Share(Comp()))), TestSupport::ChainIs(ErrorIs(kDisposed)));
    }

    TEST(DisposableHandles, APatchOfTheStampAloneSucceedsWithoutTheTarget)
    {
        Handles handles;
        const UnitPtr key = Key(1);
        const UnitPtr stampOnly = With(Comp(Prop("DmlTimeStamp", Val(std::int64_t(5)))), "PackedDiff", Nil());
        EXPECT_TRUE(handles.Update(*key, *stampOnly).Succeeded());
        handles.DisposeAll();
        EXPECT_TRUE(handles.Update(*key, *stampOnly).Succeeded());
        EXPECT_TRUE(handles.registry->GetCalls().empty());
    }

    TEST(DisposableHandles, UnitsNestedTooDeeplyAreRefusedThroughTheHandler)
    {
        Handles handles;
        const UnitPtr deep = InArrays(Nil(), Por::kMaxUnitNesting + 1);
        const UnitPtr deepest = InArrays(Nil(), Por::kMaxUnitNesting);
        const UnitPtr key = Key(1);
        const UnitPtr patch = Patch(1, 2, 3);
        const SharedUnit shallow = Share(Comp());
        const SharedUnit tooDeep = Share(InArrays(Nil(), Por::kMaxUnitNesting + 1));
        const auto nested = ErrorIs(0xFA000F, CatalogueMessageIs(Common::Msg::PorNestingTooDeep));
        std::auto_ptr<Dml::Subscription> subscription;
        TestSupport::ScriptedPostOffice zoneOffice;

        EXPECT_THAT(handles.Register(*deep), nested);
        EXPECT_THAT(handles.Update(*deep, *patch), nested);
        EXPECT_THAT(handles.Update(*key, *deep), nested);
        EXPECT_THAT(handles.Unregister(*deep), nested);
        EXPECT_THAT(handles.Report(Dml::ViewSpec(tooDeep, shallow)), nested);
        EXPECT_THAT(handles.Report(Dml::ViewSpec(shallow, tooDeep)), nested);
        EXPECT_THAT(handles.Subscribe(subscription, Dml::ViewSpec(tooDeep, SharedUnit())), nested);
        std::uint32_t index = 0;
        EXPECT_THAT(Done([&](Async::ActionHandler& h) {
            return handles.registrar.Register(Dml::ViewSpec(shallow, tooDeep), zoneOffice, index, h);
        }),
            nested);
        EXPECT_TRUE(handles.registry->GetCalls().empty());
        EXPECT_EQ(handles.office->GetRequestCount(), 0U);
        EXPECT_TRUE(handles.offices->handlers.empty());
        EXPECT_FALSE(subscription.get());

        // At the bound they pass.
        EXPECT_TRUE(handles.Register(*deepest).Succeeded());
        EXPECT_TRUE(handles.Report(Dml::ViewSpec(Share(InArrays(Nil(), Por::kMaxUnitNesting)), shallow)).Succeeded());
    }

    TEST(DisposableHandles, ASubscribeReplacesTheHoldersContentOnlyWhenItSucceeds)
    {
        Handles handles;
        std::auto_ptr<Dml::Subscription> subscription;
        ASSERT_TRUE(handles.Subscribe(subscription).Succeeded());
        Dml::Subscription* const first = subscription.get();
        ASSERT_TRUE(first);
        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> firstState =
            handles.office->GetLastSubscription();

        handles.office->Queue(TestSupport::ScriptedResponse({}, Common::Error(0x31, 0xFC0025)));
        EXPECT_THAT(
            handles.Subscribe(subscription), TestSupport::ChainIs(ErrorIs(0xFC0025, TestSupport::LineTagIs(0x31))));
        EXPECT_EQ(subscription.get(), first);
        EXPECT_TRUE(firstState->IsAlive());

        ASSERT_TRUE(handles.Subscribe(subscription).Succeeded());
        EXPECT_NE(subscription.get(), first);
        EXPECT_FALSE(firstState->IsAlive());

        // Its reads reach the inner subscription.
        NullSubscriptionReader sink;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return subscription->Read(sink, h); }).Succeeded());
        EXPECT_EQ(handles.office->GetLastSubscription()->GetReadCount(), 1);
    }

    TEST(DisposableHandles, CompletionsReachTheCallerInItsOwnThreadEnvironment)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Inline);
        Handles handles;
        handles.registry->SetHold(true);
        const std::uint32_t caller = Host::ExecutionService::GetCurrentEnvironmentId();
        const UnitPtr object = Object(1, 0, 2);
        const UnitPtr key = Key(1);
        const UnitPtr patch = Patch(1, 2, 3);
        TestSupport::RecordingHandler handlers[3];
        const JobPtr jobs[] = {handles.editor.Register(*object, handlers[0]),
            handles.editor.Update(*key, *patch, handlers[1]), handles.editor.Unregister(*key, handlers[2])};

        std::auto_ptr<Dml::Subscription> subscription;
        ASSERT_TRUE(handles.Subscribe(subscription).Succeeded());
        handles.office->GetLastSubscription()->SetHoldReads(true);
        NullSubscriptionReader sink;
        TestSupport::RecordingHandler readHandler;
        const JobPtr read = subscription->Read(sink, readHandler);

        std::thread completer([&] {
            for (int i = 0; i < 3; ++i)
                handles.registry->CompleteHeld();
            handles.office->GetLastSubscription()->ReleaseHeldRead();
        });
        completer.join();
        for (const TestSupport::RecordingHandler& handler : handlers)
        {
            ASSERT_TRUE(handler.IsCompleted());
            EXPECT_EQ(handler.GetEnvironmentId(), caller);
        }
        ASSERT_TRUE(readHandler.IsCompleted());
        EXPECT_EQ(readHandler.GetEnvironmentId(), caller);
    }

    // A disposable whose Dispose completes with a chosen result.
    class FailingDisposable : public Dml::SyncDisposable
    {
    public:
        FailingDisposable(Dml::DisposeManager& manager, const Common::Error& result)
            : Dml::SyncDisposable(manager), m_result(result)
        {
            Attach();
        }
        ~FailingDisposable() override { Detach(); }

        JobPtr Dispose(Async::ActionHandler& handler) override
        {
            ++disposes;
            Dml::SyncDisposable::Dispose(m_ignored);
            return Async::CompleteWithError(handler, m_result);
        }

        int disposes = 0;

    private:
        Common::Error m_result;
        TestSupport::RecordingHandler m_ignored;
    };

    TEST(DisposeManager, FailedDisposesAreTracedAtLevelFourUnlessCancelledAndTheOthersGoOn)
    {
        Handles handles;
        FailingDisposable failing(handles.manager, Common::Error(0x42, 0xFC0001));
        FailingDisposable cancelled(handles.manager, Async::CancelledError());
        TestSupport::TraceCapture capture(true);
        EXPECT_TRUE(handles.DisposeAll().Succeeded());
        EXPECT_EQ(failing.disposes, 1);
        EXPECT_EQ(cancelled.disposes, 1);
        EXPECT_THAT(handles.Report(), TestSupport::ChainIs(ErrorIs(kDisposed)));
        const std::vector<TestSupport::CapturedTrace> traces = capture.Take();
        ASSERT_EQ(traces.size(), 1U);
        EXPECT_EQ(traces[0].level, 4);
        EXPECT_THAT(traces[0].error, TestSupport::ChainIs(Async::kDescriptionCode, 0xFC0001U));
    }

    TEST(DisposeManager, ADisposeAllTakesWhatIsListedNowAndADestroyedHandleIsForgotten)
    {
        Dml::DisposableObjectRegistry manager;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return manager.DisposeAll(h); }).Succeeded());

        const boost::shared_ptr<RecordingRegistry> registry = boost::make_shared<RecordingRegistry>();
        std::unique_ptr<Dml::DisposableObjectEditor> gone(new Dml::DisposableObjectEditor(registry, manager));
        Dml::DisposableObjectEditor first(registry, manager);
        gone.reset();
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return manager.DisposeAll(h); }).Succeeded());
        const UnitPtr key = Key(1);
        EXPECT_THAT(Done([&](Async::ActionHandler& h) { return first.Unregister(*key, h); }),
            TestSupport::ChainIs(ErrorIs(kDisposed)));

        // Made afterwards: live until the next dispose-all.
        Dml::DisposableObjectEditor second(registry, manager);
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return second.Unregister(*key, h); }).Succeeded());
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return manager.DisposeAll(h); }).Succeeded());
        EXPECT_THAT(Done([&](Async::ActionHandler& h) { return second.Unregister(*key, h); }),
            TestSupport::ChainIs(ErrorIs(kDisposed)));

        // A second Dispose completes at once with success.
        Dml::Disposable& disposable = second;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return disposable.Dispose(h); }).Succeeded());
    }

    TEST(DisposeManager, DisposesTheViewsOfLiveSubscriptionsAndForgetsDestroyedOnes)
    {
        GatewaySamples::GatewaySetup setup;
        Dml::DisposableObjectRegistry manager;
        Dml::ServerPostOffice office(manager, *setup.gateway, Factory());
        GatewaySamples::ReportText snapshot;
        std::auto_ptr<Dml::Subscription> kept;
        std::auto_ptr<Dml::Subscription> dropped;
        const Dml::ViewSpec spec = GatewaySamples::FullSpec();
        ASSERT_TRUE(
            Done([&](Async::ActionHandler& h) { return office.Subscribe(spec, snapshot, kept, h); }).Succeeded());
        ASSERT_TRUE(
            Done([&](Async::ActionHandler& h) { return office.Subscribe(spec, snapshot, dropped, h); }).Succeeded());
        dropped.reset();
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return manager.DisposeAll(h); }).Succeeded());
        GatewaySamples::ChangeText changes;
        EXPECT_THAT(Done([&](Async::ActionHandler& h) { return kept->Read(changes, h); }),
            TestSupport::ChainIs(ErrorIs(kDisposed)));
    }
}

namespace
{
    using namespace HandleSamples;

    // A caller lets go of the handle while the call waits; the call completes
    // later into what the handle kept, and the caller hears its result once.
    TEST(DisposableHandles, ACallWhoseHandleIsDroppedWhileItWaitsCompletesIntoLiveObjects)
    {
        Handles handles;
        std::auto_ptr<Dml::Subscription> subscription;
        ASSERT_TRUE(handles.Subscribe(subscription).Succeeded());
        handles.office->GetLastSubscription()->SetHoldReads(true);
        NullSubscriptionReader sink;
        TestSupport::RecordingHandler readHandler;
        subscription->Read(sink, readHandler).reset();
        EXPECT_TRUE(handles.office->GetLastSubscription()->ReleaseHeldRead());
        EXPECT_TRUE(readHandler.GetResult().Succeeded());
        EXPECT_EQ(readHandler.GetCount(), 1);

        handles.registry->SetHold(true);
        const UnitPtr object = Object(1, 0, 2);
        TestSupport::RecordingHandler registerHandler;
        handles.editor.Register(*object, registerHandler).reset();
        handles.registry->CompleteHeld();
        EXPECT_TRUE(registerHandler.GetResult().Succeeded());
        EXPECT_EQ(registerHandler.GetCount(), 1);
    }
}
