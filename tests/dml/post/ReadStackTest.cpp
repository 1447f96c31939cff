// The routing, reentrant and last-stamp pieces in the read stack as a
// server core stacks it: barrier, central post office, counting, reentrant
// delivery and join over the server post office.
#include "dml/post/BarrierPostOffice.h"
#include "dml/post/CentralPostOffice.h"
#include "dml/post/JoinLayer.h"
#include "dml/post/LastTimestamp.h"
#include "dml/post/LayerSamples.h"
#include "dml/post/ReentrantPostOffice.h"
#include "standins/ExecutionService.h"
#include "standins/HostAsynchronizer.h"
#include "support/ScriptedPostOffice.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using namespace LayerSamples;
    using Host::ExecutionService;

    struct Stack : ServerSetup
    {
        Stack() : service(ExecutionService::Mode::Manual), host(service.GetHostAsynchronizer())
        {
            std::auto_ptr<Dml::PostOffice> bottom(new Dml::Server::DelegatingPostOffice(server));
            std::auto_ptr<Dml::PostOffice> join(new Dml::JoinLayer(bottom, Factory()));
            std::auto_ptr<Dml::PostOffice> reentrant(new Dml::ReentrantPostOffice(join, Factory(), &host));
            std::auto_ptr<Dml::PostOffice> counting(new Dml::Server::CountingPostOffice(reentrant, Factory()));
            central.reset(new Dml::Server::CentralPostOffice(counting, Factory()));
            top.reset(new Dml::Server::BarrierPostOffice(central, Factory()));
        }

        int Pump()
        {
            int runs = 0;
            while (service.RunOne())
                ++runs;
            return runs;
        }

        ExecutionService service;
        Host::HostAsynchronizer& host;
        boost::shared_ptr<Dml::Server::CentralPostOffice> central;
        boost::shared_ptr<Dml::PostOffice> top;
    };

    UnitPtr Reentrant(UnitPtr options = Comp())
    {
        UnitPtr on = Val(true);
        Por::Util::AddProperty(*options, "ReentrantNotifications", on, Factory());
        return options;
    }

    // Runs a call from inside a notification.
    class CallingReader : public NotificationReader
    {
    public:
        void Appeared(const Por::View::Unit& object) override
        {
            NotificationReader::Appeared(object);
            if (onAppeared)
            {
                const std::function<void()> call = onAppeared;
                onAppeared = nullptr;
                call();
            }
        }

        std::function<void()> onAppeared;
    };

    TEST(ReadStackTest, LastStampIsReadThroughTheWholeStack)
    {
        Stack stack;
        EXPECT_EQ(0, Dml::ReadLastTimestamp(*stack.top, Factory()));
        for (std::uint32_t id = 1; id <= 3; ++id)
            ASSERT_TRUE(stack.Store(Person(id, 1)).IsEmpty());
        // The gateway's stamps start after 100.
        EXPECT_EQ(103, Dml::ReadLastTimestamp(*stack.top, Factory()));
        EXPECT_EQ(0U, stack.host.GetCallCount());
    }

    TEST(ReadStackTest, ReentrantSubscriberWritesFromInsideItsNotification)
    {
        Stack stack;
        ASSERT_TRUE(stack.Store(Person(1, 1)).IsEmpty());
        IdReader snapshot;
        std::auto_ptr<Dml::Subscription> subscription;
        TestSupport::RecordingHandler subscribed;
        const Dml::ViewSpec spec = ViewRequest(Comp(Prop("kind", Str(u"person"))), Reentrant());
        const JobPtr job = stack.top->Subscribe(spec, snapshot, subscription, subscribed);
        EXPECT_EQ(1, stack.Pump());
        ASSERT_TRUE(subscribed.GetResult().IsEmpty());
        EXPECT_EQ(std::vector<std::uint32_t>({1}), snapshot.ids);
        ASSERT_TRUE(subscription.get());

        ASSERT_TRUE(stack.Store(Person(2, 1)).IsEmpty());
        CallingReader reader;
        Common::Error nested(0x1, 0x1, "not run");
        reader.onAppeared = [&] { nested = stack.Store(Person(3, 1)); };
        TestSupport::RecordingHandler read;
        const JobPtr readJob = subscription->Read(reader, read);
        EXPECT_EQ(1, stack.Pump());
        EXPECT_TRUE(read.GetResult().IsEmpty());
        EXPECT_TRUE(nested.IsEmpty());

        TestSupport::RecordingHandler again;
        const JobPtr againJob = subscription->Read(reader, again);
        EXPECT_EQ(1, stack.Pump());
        EXPECT_TRUE(again.GetResult().IsEmpty());
        EXPECT_EQ("+2;+3;", reader.Text());
    }

    TEST(ReadStackTest, RegisteredOfficeServesItsZoneBelowTheBarrier)
    {
        Stack stack;
        ASSERT_TRUE(stack.Store(Person(1, 1)).IsEmpty());
        TestSupport::ScriptedPostOffice tasks;
        tasks.Queue(TestSupport::ScriptedResponse({Share(Task(9, 1, 1, 5))}));
        std::uint32_t index = 0;
        const Dml::ViewSpec zone = ViewRequest(Comp(Prop("kind", Str(u"task"))));
        ASSERT_TRUE(
            Done([&](Async::ActionHandler& h) { return stack.central->Register(zone, tasks, index, h); }).IsEmpty());

        IdReader taskReader;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) {
            return stack.top->Report(
                ViewRequest(Comp(Prop("kind", Str(u"task")), Prop("team", Val(1U)))), taskReader, h);
        }).IsEmpty());
        EXPECT_EQ(std::vector<std::uint32_t>({9}), taskReader.ids);
        IdReader personReader;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) {
            return stack.top->Report(ViewRequest(Comp(Prop("kind", Str(u"person")))), personReader, h);
        }).IsEmpty());
        EXPECT_EQ(std::vector<std::uint32_t>({1}), personReader.ids);
        EXPECT_EQ(1U, tasks.GetRequestCount());

        ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return stack.central->Unregister(index, h); }).IsEmpty());
        IdReader none;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) {
            return stack.top->Report(ViewRequest(Comp(Prop("kind", Str(u"task")))), none, h);
        }).IsEmpty());
        EXPECT_TRUE(none.ids.empty());
        EXPECT_EQ(1U, tasks.GetRequestCount());
    }
}
