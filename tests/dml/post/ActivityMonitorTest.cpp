#include "dml/post/HandleSamples.h"

#include "async/DelegatingActionHandler.h"
#include "async/Errors.h"
#include "dml/post/MonitoringLayers.h"
#include "support/ErrorCode.h"
#include "support/ScriptedPostOffice.h"
#include "support/TraceCapture.h"
#include "support/VirtualSlot.h"

#include <gmock/gmock.h>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <chrono>
#include <thread>

namespace
{
    using namespace HandleSamples;
    using Dml::Monitoring::DmlActivityMonitor;
    using testing::ElementsAre;
    using TestSupport::ErrorIs;

    typedef boost::shared_ptr<DmlActivityMonitor> MonitorPtr;

    // Keeps the handler of each call and completes it at once with success.
    class HandlerSpyOffice : public Dml::PostOffice
    {
    public:
        JobPtr Subscribe(const Dml::ViewSpec&, Dml::ReportReader&, std::auto_ptr<Dml::Subscription>&,
            Async::ActionHandler& handler) override
        {
            handlers.push_back(&handler);
            return Async::CompleteWithSuccess(handler);
        }
        JobPtr Report(const Dml::ViewSpec&, Dml::ReportReader&, Async::ActionHandler& handler) override
        {
            handlers.push_back(&handler);
            return Async::CompleteWithSuccess(handler);
        }
        std::vector<Async::ActionHandler*> handlers;
    };

    class NullReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit&) override {}
    };

    // The write and read layers over one monitor, each over a recording
    // layer of its own.
    struct Layers
    {
        explicit Layers(const MonitorPtr& monitor_ = boost::make_shared<DmlActivityMonitor>())
            : monitor(monitor_),
              registry(boost::make_shared<RecordingRegistry>()),
              office(boost::make_shared<TestSupport::ScriptedPostOffice>()),
              writer(registry, monitor),
              reader(office, monitor)
        {
        }

        Common::Error Report()
        {
            NullReader sink;
            const Dml::ViewSpec spec(Share(Comp()), SharedUnit());
            return Done([&](Async::ActionHandler& h) { return reader.Report(spec, sink, h); });
        }

        Common::Error Register()
        {
            const UnitPtr object = Object(1, 0, 5);
            return Done([&](Async::ActionHandler& h) { return writer.Register(*object, h); });
        }

        MonitorPtr monitor;
        boost::shared_ptr<RecordingRegistry> registry;
        boost::shared_ptr<TestSupport::ScriptedPostOffice> office;
        Dml::ObjectRegistryMonitoring writer;
        Dml::PostOfficeMonitoring reader;
    };

    TEST(ActivityMonitor, TheProcessHasOneMonitorWhichStartsEmpty)
    {
        const MonitorPtr& first = Dml::Monitoring::GetProcessActivityMonitor();
        ASSERT_TRUE(first);
        EXPECT_EQ(first.get(), Dml::Monitoring::GetProcessActivityMonitor().get());
        EXPECT_TRUE(first->IsEmpty());
    }

    TEST(ActivityMonitor, WithoutObserversTheInnerLayerGetsTheCallersOwnHandlerAndNoNumber)
    {
        Layers layers;
        const UnitPtr key = Key(1);
        const UnitPtr patch = Patch(1, 0, 1);
        TestSupport::RecordingHandler handlers[3];
        layers.writer.Register(*key, handlers[0]);
        layers.writer.Update(*key, *patch, handlers[1]);
        layers.writer.Unregister(*key, handlers[2]);
        const std::vector<RecordingRegistry::Call> calls = layers.registry->GetCalls();
        ASSERT_EQ(calls.size(), 3U);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(calls[i].handler, &handlers[i]) << calls[i].operation;
        EXPECT_EQ(calls[1].units, (std::vector<const Por::View::Unit*>{key.get(), patch.get()}));

        const boost::shared_ptr<HandlerSpyOffice> spy = boost::make_shared<HandlerSpyOffice>();
        Dml::PostOfficeMonitoring reader(spy, layers.monitor);
        NullReader sink;
        std::auto_ptr<Dml::Subscription> subscription;
        const Dml::ViewSpec spec(Share(Comp()), SharedUnit());
        TestSupport::RecordingHandler reportHandler;
        TestSupport::RecordingHandler subscribeHandler;
        reader.Report(spec, sink, reportHandler);
        reader.Subscribe(spec, sink, subscription, subscribeHandler);
        EXPECT_THAT(spy->handlers, ElementsAre(&reportHandler, &subscribeHandler));

        // The numbers on either side of the unobserved calls follow each other.
        const boost::shared_ptr<RecordingObserver> observer = boost::make_shared<RecordingObserver>();
        ObserverScope scope(*layers.monitor, observer);
        layers.Register();
        layers.Report();
        const std::vector<std::string> events = observer->GetEvents();
        ASSERT_EQ(events.size(), 4U);
        const std::uint32_t first = static_cast<std::uint32_t>(std::stoul(events[0].substr(events[0].find(' ') + 1)));
        EXPECT_EQ(events[2], "report " + std::to_string(first + 1));
    }

    TEST(ActivityMonitor, EachOperationHasANumberedStartAndCompletionBeforeTheCaller)
    {
        Layers layers;
        const boost::shared_ptr<RecordingObserver> observer = boost::make_shared<RecordingObserver>();
        ObserverScope scope(*layers.monitor, observer);

        // The caller is completed after the completion notice.
        std::vector<std::string> seenByCaller;
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> caller(
            [&](const Common::Error&) { seenByCaller = observer->GetEvents(); });
        NullReader sink;
        const Dml::ViewSpec spec(Share(Comp()), SharedUnit());
        layers.reader.Report(spec, sink, caller);
        ASSERT_EQ(seenByCaller.size(), 2U);
        const std::string first = seenByCaller[0].substr(seenByCaller[0].find(' ') + 1);
        const std::uint32_t n = static_cast<std::uint32_t>(std::stoul(first));
        EXPECT_THAT(seenByCaller, ElementsAre("report " + first, "completed " + first + " 0"));

        std::auto_ptr<Dml::Subscription> subscription;
        TestSupport::RecordingHandler handler;
        layers.reader.Subscribe(spec, sink, subscription, handler);
        const UnitPtr object = Object(1, 0, 5);
        const UnitPtr key = Key(1);
        const UnitPtr patch = Patch(1, 5, 6);
        layers.registry->SetResult(Common::Error(0x1234, 0xFC001B));
        EXPECT_THAT(Done([&](Async::ActionHandler& h) { return layers.writer.Register(*object, h); }),
            TestSupport::ChainIs(ErrorIs(0xFC001B)));
        layers.registry->SetResult(Common::Error());
        Done([&](Async::ActionHandler& h) { return layers.writer.Update(*key, *patch, h); });
        Done([&](Async::ActionHandler& h) { return layers.writer.Unregister(*key, h); });

        auto at = [n](std::uint32_t offset) { return std::to_string(n + offset); };
        EXPECT_THAT(observer->GetEvents(),
            ElementsAre("report " + at(0), "completed " + at(0) + " 0", "subscribe " + at(1),
                "completed " + at(1) + " 0", "register " + at(2), "completed " + at(2) + " " + std::to_string(0xFC001B),
                "update " + at(3), "completed " + at(3) + " 0", "unregister " + at(4), "completed " + at(4) + " 0"));

        // A second core of the process numbers on from the same counter.
        Layers other(layers.monitor);
        other.Register();
        EXPECT_EQ(observer->GetEvents()[10], "register " + at(5));
    }

    TEST(ActivityMonitor, ElapsedTimeIsThatOfTheOperation)
    {
        Layers layers;
        const boost::shared_ptr<RecordingObserver> observer = boost::make_shared<RecordingObserver>();
        ObserverScope scope(*layers.monitor, observer);
        layers.registry->SetHold(true);
        const UnitPtr object = Object(1, 0, 5);
        TestSupport::RecordingHandler handler;
        const JobPtr job = layers.writer.Register(*object, handler);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(handler.IsCompleted());
        layers.registry->CompleteHeld();
        ASSERT_TRUE(handler.IsCompleted());
        ASSERT_EQ(observer->GetElapsed().size(), 1U);
        EXPECT_GE(observer->GetElapsed()[0], 30);
        EXPECT_LT(observer->GetElapsed()[0], 60000);
    }

    struct ThrowingCase
    {
        const char* throwAt;
        TestSupport::ThrowKind kind;
        std::uint32_t tracedCode;
    };

    TEST(ActivityMonitor, AThrowingObserverIsTracedAtLevelThreeAndDisturbsNothingElse)
    {
        const ThrowingCase cases[] = {
            {"report", TestSupport::ThrowKind::Error, TestSupport::ThrowingAction::kThrownCode},
            {"report", TestSupport::ThrowKind::StdException, Async::kOperationStdExceptionCode},
            {"completed", TestSupport::ThrowKind::Error, TestSupport::ThrowingAction::kThrownCode},
            {"completed", TestSupport::ThrowKind::StdException, Async::kOperationStdExceptionCode},
            {"completed", TestSupport::ThrowKind::Unknown, Async::kOperationUnknownExceptionCode},
        };
        for (const ThrowingCase& c : cases)
        {
            SCOPED_TRACE(std::string(c.throwAt) + " " + std::to_string(static_cast<int>(c.kind)));
            Layers layers;
            const boost::shared_ptr<RecordingObserver> thrower =
                boost::make_shared<RecordingObserver>(c.throwAt, c.kind);
            const boost::shared_ptr<RecordingObserver> second = boost::make_shared<RecordingObserver>();
            ObserverScope first(*layers.monitor, thrower);
            ObserverScope next(*layers.monitor, second);
            TestSupport::TraceCapture capture(true);
            layers.office->Queue(TestSupport::ScriptedResponse({}, Common::Error(0x77, 0xFC0025)));

            EXPECT_THAT(layers.Report(), TestSupport::ChainIs(ErrorIs(0xFC0025)));
            EXPECT_EQ(second->GetEvents().size(), 2U);
            EXPECT_EQ(layers.office->GetRequestCount(), 1U);
            const std::vector<TestSupport::CapturedTrace> traces = capture.Take();
            ASSERT_EQ(traces.size(), 1U);
            EXPECT_EQ(traces[0].level, 3);
            EXPECT_THAT(traces[0].error, ErrorIs(c.tracedCode));
        }
    }

    TEST(ActivityMonitor, ObserversAreCalledInOrderUntilRemovedAndThenReleased)
    {
        DmlActivityMonitor monitor;
        boost::shared_ptr<RecordingObserver> first = boost::make_shared<RecordingObserver>();
        const boost::shared_ptr<RecordingObserver> second = boost::make_shared<RecordingObserver>();
        const boost::weak_ptr<RecordingObserver> firstWeak = first;
        const auto a = monitor.AddObserver(first);
        const auto b = monitor.AddObserver(second);
        EXPECT_NE(a, 0U);
        EXPECT_NE(a, b);
        EXPECT_EQ(monitor.AddObserver(boost::shared_ptr<Dml::Monitoring::DmlObserver>()), 0U);
        EXPECT_FALSE(monitor.IsEmpty());

        monitor.Reserved7();
        monitor.Reserved14();
        monitor.Reserved9();
        EXPECT_THAT(first->GetEvents(), ElementsAre("reserved 7", "reserved 14"));

        first.reset();
        monitor.RemoveObserver(a);
        EXPECT_TRUE(firstWeak.expired());
        monitor.RemoveObserver(a);
        monitor.RemoveObserver(12345);
        EXPECT_FALSE(monitor.IsEmpty());
        monitor.UnregisterStarted(9, *Key(1));
        EXPECT_THAT(second->GetEvents(), ElementsAre("reserved 7", "reserved 14", "unregister 9"));
        monitor.RemoveObserver(b);
        EXPECT_TRUE(monitor.IsEmpty());
    }
}

namespace
{
    using TestSupport::VirtualSlot;

    // Host observers implement the notification interface: its entries stay
    // where they are.
    TEST(ActivityMonitor, VirtualOrder)
    {
        using Dml::Monitoring::DmlObserver;
        EXPECT_EQ(2U, VirtualSlot(&DmlObserver::ReportStarted));
        EXPECT_EQ(3U, VirtualSlot(&DmlObserver::SubscribeStarted));
        EXPECT_EQ(4U, VirtualSlot(&DmlObserver::RegisterStarted));
        EXPECT_EQ(5U, VirtualSlot(&DmlObserver::UpdateStarted));
        EXPECT_EQ(6U, VirtualSlot(&DmlObserver::UnregisterStarted));
        EXPECT_EQ(7U, VirtualSlot(&DmlObserver::OperationCompleted));
        EXPECT_EQ(8U, VirtualSlot(&DmlObserver::Reserved7));
        EXPECT_EQ(15U, VirtualSlot(&DmlObserver::Reserved14));
        using Dml::Monitoring::DmlObserverRegistry;
        EXPECT_EQ(2U, VirtualSlot(&DmlObserverRegistry::AddObserver));
        EXPECT_EQ(3U, VirtualSlot(&DmlObserverRegistry::RemoveObserver));
        EXPECT_EQ(4U, VirtualSlot(&DmlActivityMonitor::IsEmpty));
    }
}
