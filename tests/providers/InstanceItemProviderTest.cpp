// The instance item provider over the host's stand-ins: the items of the
// selected instances, the instance events that change them, and the
// instance tracker and typed events underneath.
#include "providers/InstanceItemSamples.h"

#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "providers/instances/InstanceEvents.h"
#include "providers/instances/InstanceItemProvider.h"
#include "providers/instances/InstanceTracker.h"
#include "serialization/XmlPacketReader.h"
#include "support/AllocationFailure.h"
#include "support/AllocationSweep.h"
#include "support/ErrorCode.h"
#include "support/RecordingUpdateConsumer.h"
#include "support/TraceCapture.h"
#include "support/XmlPackets.h"
#include "updates/RestrainedItemSet.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using namespace InstanceItemSamples;
    using Qarn::Pvk::CreateInstanceItemProvider;
    using testing::ElementsAre;
    using testing::IsEmpty;
    using testing::UnorderedElementsAre;
    using TestSupport::CatalogueMessageIs;
    using TestSupport::ErrorIs;
    using TestSupport::ReadUntil;
    using TestSupport::RecordingUpdateConsumer;

    typedef boost::shared_ptr<Async::Job> JobPtr;
    // The provider fills this slot when a subscription is made, and the slot then owns it.
    // Resetting the slot ends the subscription, so the tests choose when that happens relative to
    // the provider's end.
    typedef std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> SubscriptionSlot;
    typedef boost::shared_ptr<const EventManagement::Event> EventPtr;

    namespace Engines = Qarn::Pvk::RestrainedItemSetProvider;

    // The provider works on the caller's host and adapter by reference, and its destruction
    // withdraws a subscription from host.events. Both therefore have to outlive it, which the
    // tests get by declaring them first.
    std::auto_ptr<Qarn::Zel::ItemProvider> MakeProvider(HostSetup& host, MachineAdapter& adapter)
    {
        return CreateInstanceItemProvider(adapter, *host.accessor, host.events, &Samples::Factory());
    }

    std::string PrintedData(const Qarn::Zel::Item& item)
    {
        // An item may come without data. It then prints as an empty string, so a search in the
        // result fails the expectation instead of dereferencing null.
        const SharedUnit data = item.Data();
        return data ? Samples::Printed(*data) : std::string();
    }

    // Sets class, kind and packet independently of each other, so a test can pair a readable
    // packet with a class or kind it was not made for. Without a packet argument the event carries
    // zero bytes.
    EventPtr EventOf(std::uint32_t eventClass, std::uint32_t kind, const std::string& packet = std::string())
    {
        boost::shared_ptr<EventManagement::Event> event(new EventManagement::Event());
        event->EventClass = eventClass;
        event->EventKind = kind;
        event->Packet.assign(packet.begin(), packet.end());
        return event;
    }

    // Subscribes to the children of kParent; true once the subscription stands.
    bool SubscribedToChildren(
        Qarn::Zel::ItemProvider& provider, TestSupport::RecordingItemConsumer& current, SubscriptionSlot& slot)
    {
        TestSupport::RecordingHandler handler;
        const JobPtr job = provider.SubscribeOnChildren(kParent, SharedUnit(), current, slot, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        EXPECT_TRUE(slot.get());
        // EXPECT macros record a failure but do not leave the function, so the same conditions are
        // combined again into the return value. Callers can then stop on it, with ASSERT_TRUE or
        // an early return, before they use a slot that may be empty.
        return handler.IsCompleted() && handler.GetResult().Succeeded() && slot.get();
    }

    TEST(InstanceItemProviderTest, TheSelectedInstancesAreItemsWithoutAnyEvent)
    {
        HostSetup host;
        MachineAdapter adapter;
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeProvider(host, adapter);

        EXPECT_THAT(ChildrenBecome(*provider, kParent, {u"vm1", u"vm3"}), UnorderedElementsAre(u"vm1", u"vm3"));
        EXPECT_EQ(1, Resolved(*provider, MachineKey(InstanceId(1))));
        // The key is the type together with the ID: instance 1 resolves under the machine type,
        // and the same ID under the server type finds nothing.
        EXPECT_EQ(0, Resolved(*provider, ItemKey(Common::GuidToWideString(InstanceId(1)), Qarn::Pvk::kServerTypeId)));
        EXPECT_EQ(0, Resolved(*provider, MachineKey(InstanceId(2)))) << "another kind";

        TestSupport::RecordingTypeProcessor types;
        TestSupport::RecordingHandler handler;
        const JobPtr job = provider->ReportProvidedTypes(types, handler);
        ASSERT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        EXPECT_THAT(types.IDs(), ElementsAre(Qarn::Pvk::kMachineTypeId));

        // Construction leaves exactly one subscription, for class 3 as a whole. The kinds within
        // the class are told apart by the handler, not by separate subscriptions.
        const std::vector<Host::EventSubscription> subscriptions = host.events.GetSubscriptions();
        ASSERT_EQ(1U, subscriptions.size());
        EXPECT_EQ(3U, subscriptions[0].eventClass);
        EXPECT_NE(nullptr, subscriptions[0].handler);
    }

    TEST(InstanceItemProviderTest, InstanceEventsReachAChildrenSubscriber)
    {
        HostSetup host;
        MachineAdapter adapter;
        std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeProvider(host, adapter);
        ChildrenBecome(*provider, kParent, {u"vm1", u"vm3"});

        TestSupport::RecordingItemConsumer current;
        SubscriptionSlot slot;
        ASSERT_TRUE(SubscribedToChildren(*provider, current, slot));
        EXPECT_THAT(current.PathElements(), UnorderedElementsAre(u"vm1", u"vm3"));

        // Kind 2 for a selected instance: its item changes with the new data.
        Instance renamed = MakeInstance(1, Qarn::Pvk::kMachineInstanceType, u"vm1");
        // The path stays vm1 and just a parameter changes, so the update has to arrive under the
        // old path element while the item's data carries the new name.
        renamed.Parameters = {{u"Name", u"renamed-vm"}};
        // One result with code 0 means that the one subscribed handler received the event and
        // accepted it. The same check is used for events that are deliberately ignored, since
        // ignoring an event is also a success.
        EXPECT_THAT(host.manager.ChangeInstance(renamed), ElementsAre(ErrorIs(0)));
        // Kind 1 for an instance of another kind: nothing.
        EXPECT_THAT(host.manager.ChangeInstance(MakeInstance(4, kOtherType, u"new-other")), ElementsAre(ErrorIs(0)));
        // Kind 3: the item goes.
        EXPECT_THAT(host.manager.RemoveInstance(InstanceId(3)), ElementsAre(ErrorIs(0)));

        RecordingUpdateConsumer receiver;
        ReadUntil(*slot, receiver, 2);
        // The match is exact and ordered: "~" marks the changed item and "-" the one that went. An
        // update caused by instance 4 would stand between them and fail the check.
        EXPECT_THAT(receiver.Events(), ElementsAre("~vm1", "-vm3"));
        const std::vector<TestSupport::RecordedUpdate> updates = receiver.GetUpdates();
        ASSERT_EQ(2U, updates.size());
        ASSERT_TRUE(updates[0].item);
        EXPECT_NE(std::string::npos, PrintedData(*updates[0].item).find("renamed-vm")) << PrintedData(*updates[0].item);
        EXPECT_THAT(ChildrenBecome(*provider, kParent, {u"vm1"}), ElementsAre(u"vm1"));

        // The subscription outlives the provider.
        provider.reset();
        // The host subscription is withdrawn with the provider even though the children
        // subscription still stands. The slot is reset afterwards, so its end has to work with no
        // provider left.
        EXPECT_EQ(1U, host.events.GetUnsubscribeCount());
        EXPECT_THAT(host.events.GetSubscriptions(), IsEmpty());
        slot.reset();
    }

    // A lone surrogate has no XML character: the host's writer sends U+FFFD
    // in its place, so the packet is read and the change reaches the reader.
    TEST(InstanceItemProviderTest, AnEventWhoseTextsHoldLoneSurrogatesStillChangesTheItem)
    {
        HostSetup host;
        MachineAdapter adapter;
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeProvider(host, adapter);
        ChildrenBecome(*provider, kParent, {u"vm1", u"vm3"});

        TestSupport::RecordingItemConsumer current;
        SubscriptionSlot slot;
        ASSERT_TRUE(SubscribedToChildren(*provider, current, slot));

        const Common::WString path = u"vm" u"\uFFFD" u"1";
        Instance renamed = MakeInstance(1, Qarn::Pvk::kMachineInstanceType, u"vm" u"\xD800" u"1");
        renamed.Parameters = {{u"Name", u"low" u"\xDC00"}};
        EXPECT_THAT(host.manager.ChangeInstance(renamed), ElementsAre(ErrorIs(0)));

        RecordingUpdateConsumer receiver;
        ReadUntil(*slot, receiver, 1);
        const std::vector<TestSupport::RecordedUpdate> updates = receiver.GetUpdates();
        ASSERT_EQ(1U, updates.size());
        ASSERT_TRUE(updates[0].item);
        EXPECT_EQ(path, updates[0].item->DisplayedName());
        // The replaced text is also the item's path element, so the item moves from vm1 to the new
        // path and the old one is gone from the children.
        EXPECT_THAT(ChildrenBecome(*provider, kParent, {path, u"vm3"}), UnorderedElementsAre(path, u"vm3"));
        slot.reset();
    }

    TEST(InstanceItemProviderTest, AJobOutlivesTheProvider)
    {
        HostSetup host;
        MachineAdapter adapter;
        std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeProvider(host, adapter);
        ChildrenBecome(*provider, kParent, {u"vm1", u"vm3"});
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        const JobPtr job = provider->ReportChildren(kParent, SharedUnit(), consumer, handler);
        // The provider goes before the wait, when the job may still be running. The job must then
        // finish on what it holds itself and still report both children; the consumer and handler
        // stay alive in this scope.
        provider.reset();
        ASSERT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        EXPECT_THAT(consumer.PathElements(), UnorderedElementsAre(u"vm1", u"vm3"));
    }

    TEST(InstanceItemProviderTest, AnUpdateThatLeftTheSelectionKeepsTheOldItem)
    {
        HostSetup host;
        MachineAdapter adapter;
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeProvider(host, adapter);
        ChildrenBecome(*provider, kParent, {u"vm1", u"vm3"});
        // Instance 1 now has a type outside the selection. The tracker passes over such an update
        // altogether: it neither renames the item to "moved" nor removes it, so vm1 stays as it
        // was.
        EXPECT_THAT(host.manager.ChangeInstance(MakeInstance(1, kOtherType, u"moved")), ElementsAre(ErrorIs(0)));
        // This later change serves as a marker. The children vm1 and vm3 were there beforehand, so
        // seeing them alone would not show that the earlier event had been dealt with; seeing vm5
        // beside them does.
        EXPECT_THAT(host.manager.ChangeInstance(MakeInstance(5, Qarn::Pvk::kMachineInstanceType, u"vm5")),
            ElementsAre(ErrorIs(0)));
        EXPECT_THAT(
            ChildrenBecome(*provider, kParent, {u"vm1", u"vm3", u"vm5"}), UnorderedElementsAre(u"vm1", u"vm3", u"vm5"));
    }

    TEST(InstanceItemProviderTest, EventsThatChangeNothingSucceedAndBadPacketsAreReturned)
    {
        HostSetup host;
        MachineAdapter adapter;
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeProvider(host, adapter);
        ChildrenBecome(*provider, kParent, {u"vm1", u"vm3"});
        const Instance unknown = MakeInstance(9, Qarn::Pvk::kMachineInstanceType, u"vm9");
        // A well-formed update packet for a selected instance. The cases that reuse it under class
        // 5 or under kinds 0 and 4 would have something to apply, so their success shows that
        // class and kind decide, not an unreadable packet.
        const std::string update = [&]() {
            const EventPtr e = Host::MakeInstanceUpdateEvent(1, MakeInstance(1, 4, u"vm1"));
            return std::string(e->Packet.begin(), e->Packet.end());
        }();

        struct Case
        {
            const char* name;
            EventPtr event;
            // The expected code also selects the trace check: 0 requires that nothing is traced,
            // while any other value requires exactly one warning that carries the unpacking error.
            // A bad packet is thus both returned to the host and traced.
            std::uint32_t code;
        };
        const Case cases[] = {
            {"removal of an unknown ID", Host::MakeInstanceRemovedEvent(unknown), 0U},
            {"class 5", EventOf(5, 1, update), 0U},
            {"class 3, kind 4", EventOf(3, 4, update), 0U},
            {"class 3, kind 0", EventOf(3, 0, update), 0U},
            {"kind 1 with an empty packet", EventOf(3, 1), EventManagement::kUnpackFailedCode},
            {"kind 2 with an empty packet", EventOf(3, 2), EventManagement::kUnpackFailedCode},
            {"kind 3 with an empty packet", EventOf(3, 3), EventManagement::kUnpackFailedCode},
        };
        for (const Case& c : cases)
        {
            // Delivered to the tracker straight, whatever the class.
            const std::vector<Host::EventSubscription> subscriptions = host.events.GetSubscriptions();
            ASSERT_EQ(1U, subscriptions.size());
            TestSupport::TraceCapture traces(true);
            const Common::Error result = subscriptions[0].handler->Handle(c.event);
            EXPECT_THAT(result, ErrorIs(c.code)) << c.name;
            const std::vector<TestSupport::CapturedTrace> traced = traces.Take();
            if (c.code == 0U)
            {
                EXPECT_THAT(traced, IsEmpty()) << c.name;
            }
            else
            {
                ASSERT_EQ(1U, traced.size()) << c.name;
                EXPECT_EQ(Common::kTraceWarning, traced[0].level) << c.name;
                EXPECT_THAT(traced[0].error,
                    ErrorIs(EventManagement::kUnpackFailedCode, CatalogueMessageIs(Common::Msg::InstanceUnpackFailed)))
                    << c.name;
            }
        }
        // A packet that is no XML fails in the reader; the error is returned.
        EXPECT_FALSE(host.events.Publish(EventOf(3, 3, "<not xml")).at(0).Succeeded());
        // After all the cases the two starting items are still there: an ignored, unreadable or
        // unknown event leaves the store as it was.
        EXPECT_THAT(ChildrenBecome(*provider, kParent, {u"vm1", u"vm3"}), UnorderedElementsAre(u"vm1", u"vm3"));
    }

    TEST(InstanceItemProviderTest, FailuresWhileAnEventIsHandledAreReturnedNotThrown)
    {
        HostSetup host;
        MachineAdapter adapter;
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeProvider(host, adapter);
        const Instance vm = MakeInstance(1, Qarn::Pvk::kMachineInstanceType, u"vm1");

        // The failure is switched on after the provider has been made, so the start succeeds and
        // the error arises while the event's item is created. Its code reaches the host unchanged.
        adapter.Fail(MachineAdapter::Failure::Error);
        EXPECT_THAT(host.manager.ChangeInstance(vm), ElementsAre(ErrorIs(0x7E5701U)));
        adapter.Fail(MachineAdapter::Failure::OutOfMemory);
        EXPECT_THAT(host.manager.ChangeInstance(vm),
            ElementsAre(ErrorIs(Common::kNotEnoughMemoryCode, CatalogueMessageIs(Common::Msg::NotEnoughMemory))));
        adapter.Fail(MachineAdapter::Failure::StdException);
        const std::vector<Common::Error> results = host.manager.ChangeInstance(vm);
        ASSERT_EQ(1U, results.size());
        // A standard exception has no code of its own, so it is returned under a general one. The
        // message has to keep both the exception's text and the tracker's catalogue name, which
        // tells the reader where it was caught.
        EXPECT_THAT(results[0], ErrorIs(Async::kOperationStdExceptionCode));
        const Common::WString message = results[0].GetMessage();
        EXPECT_NE(Common::WString::npos, message.find(u"no item"));
        EXPECT_NE(Common::WString::npos, message.find(Common::GetMessageString(Common::Msg::PvkInstanceTracker)));
    }

    TEST(InstanceItemProviderTest, AnInstanceWithoutIdIsTracedAndNeverWritten)
    {
        HostSetup host;
        Instance nameless = MakeInstance(0, Qarn::Pvk::kMachineInstanceType, u"nameless");
        nameless.ID = Common::Guid();
        // The instance goes into the inventory before the provider is made and is sent again as an
        // event below, so both ways an instance can reach the store are tried. The capture also
        // starts before construction, to see the initial pass.
        host.inventory.Add(nameless);
        MachineAdapter adapter;
        TestSupport::TraceCapture traces;
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeProvider(host, adapter);
        EXPECT_THAT(host.manager.ChangeInstance(nameless), ElementsAre(ErrorIs(0)));
        EXPECT_THAT(host.manager.ChangeInstance(MakeInstance(5, Qarn::Pvk::kMachineInstanceType, u"vm5")),
            ElementsAre(ErrorIs(0)));
        EXPECT_THAT(
            ChildrenBecome(*provider, kParent, {u"vm1", u"vm3", u"vm5"}), UnorderedElementsAre(u"vm1", u"vm3", u"vm5"));
        // The three creations are vm1 and vm3 at the start and vm5 from its event. The adapter is
        // not asked for an item for the instance without an ID, so the ID is checked before
        // CreateItem.
        EXPECT_EQ(3, adapter.GetCreateCount());
        int skipped = 0;
        for (const TestSupport::CapturedTrace& trace : traces.Take())
        {
            if (trace.level == Common::kTraceWarning && trace.text.find(u"nameless") != Common::WString::npos)
                ++skipped;
        }
        EXPECT_EQ(2, skipped) << "the initial pass and the event";
    }

    TEST(InstanceItemProviderTest, AnAdapterWithoutTypesStillGivesItems)
    {
        HostSetup host;
        MachineAdapter adapter(Qarn::Pvk::ItemTypeList{});
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeProvider(host, adapter);
        TestSupport::RecordingTypeProcessor types;
        TestSupport::RecordingHandler handler;
        const JobPtr job = provider->ReportProvidedTypes(types, handler);
        ASSERT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        // With an empty type list the processor is not called at all, rather than called with
        // nothing, and the job still succeeds.
        EXPECT_EQ(0, types.GetCallCount());
        EXPECT_THAT(ChildrenBecome(*provider, kParent, {u"vm1", u"vm3"}), UnorderedElementsAre(u"vm1", u"vm3"));
    }

    // The four blocks follow the order of construction: types are registered, the event
    // subscription is made, the instance IDs are listed and items are created. A failure in the
    // first two leaves nothing to withdraw; a failure in the last two has to withdraw the
    // subscription already made, as no provider exists to do it later.
    TEST(InstanceItemProviderTest, FailedConstructionsLeaveNoSubscription)
    {
        {
            // A type the store refuses: the same ID twice.
            HostSetup host;
            MachineAdapter adapter({MachineAdapter::MachineType(), MachineAdapter::MachineType()});
            const Common::Error thrown = TestSupport::ThrownError([&]() { MakeProvider(host, adapter); });
            EXPECT_FALSE(thrown.Succeeded());
            // Zero attempts, not just zero subscriptions left: the refused type stops construction
            // before the host's events are touched.
            EXPECT_EQ(0U, host.events.GetSubscribeCount());
            EXPECT_EQ(0, adapter.GetCreateCount());
        }
        {
            HostSetup host;
            host.events.FailOn("Subscribe", Common::Error(1ULL, 0x7E5702U));
            MachineAdapter adapter;
            EXPECT_EQ(0x7E5702U, TestSupport::CodeOf([&]() { MakeProvider(host, adapter); }));
            EXPECT_EQ(1U, host.events.GetSubscribeCount());
            EXPECT_EQ(0U, host.events.GetUnsubscribeCount()) << "nothing to withdraw";
            EXPECT_EQ(0, adapter.GetCreateCount());
        }
        {
            HostSetup host;
            host.manager.FailOn("GetAllInstanceIds", Common::Error(1ULL, 0x7E5703U));
            MachineAdapter adapter;
            EXPECT_EQ(0x7E5703U, TestSupport::CodeOf([&]() { MakeProvider(host, adapter); }));
            EXPECT_EQ(1U, host.events.GetUnsubscribeCount());
            EXPECT_THAT(host.events.GetSubscriptions(), IsEmpty());
        }
        {
            HostSetup host;
            MachineAdapter adapter;
            adapter.Fail(MachineAdapter::Failure::Error);
            EXPECT_EQ(0x7E5701U, TestSupport::CodeOf([&]() { MakeProvider(host, adapter); }));
            EXPECT_EQ(1U, host.events.GetUnsubscribeCount());
            EXPECT_THAT(host.events.GetSubscriptions(), IsEmpty());
        }
    }

    // The tracker straight over an engine.
    struct TrackerSetup
    {
        // The item type is registered before the tracker is created, because creating the tracker
        // already writes the selected instances as items of that type into the engine.
        TrackerSetup() : engine(Engines::CreateEngine<Qarn::Pvk::UpdateNotifier>(Samples::Factory()))
        {
            EXPECT_TRUE(engine->RegisterItemType(*MachineAdapter::MachineType()).Succeeded());
            tracker = Qarn::Pvk::CreateInstanceTracker(
                adapter, *host.accessor, &Samples::Factory(), host.events, engine->GetUpdateNotifier());
        }

        // The tracker goes first, since it writes through the notifier it got from the engine.
        // Destroying the engine runs under a time limit, so a teardown that hangs shows as a
        // failure instead of blocking the run.
        ~TrackerSetup()
        {
            tracker.reset();
            TestSupport::FinishWithin(std::chrono::seconds(10), [this] { engine.reset(); });
        }

        HostSetup host;
        MachineAdapter adapter;
        std::auto_ptr<Engines::EngineTemplate<Qarn::Pvk::UpdateNotifier>> engine;
        boost::shared_ptr<Qarn::Pvk::InstanceTracker> tracker;
    };

    TEST(InstanceTrackerTest, CancelWithdrawsOnceAndLaterEventsDoNothing)
    {
        TrackerSetup setup;
        const boost::shared_ptr<Qarn::Zel::ItemProvider> served = setup.engine->GetItemProvider();
        ChildrenBecome(*served, kParent, {u"vm1", u"vm3"});
        setup.tracker->Cancel();
        // Cancelling again is allowed and does nothing: the unsubscribe count stays at 1, and the
        // destructor further down adds none either.
        setup.tracker->Cancel();
        EXPECT_EQ(1U, setup.host.events.GetUnsubscribeCount());

        const EventPtr removal = Host::MakeInstanceRemovedEvent(MakeInstance(1, 4, u"vm1"));
        // Handle is called directly, as the host might for an event already on its way when the
        // subscription was withdrawn. A cancelled tracker answers with success and leaves the
        // items alone.
        EXPECT_TRUE(setup.tracker->Handle(removal).Succeeded());
        setup.tracker->Handle(Host::MakeInstanceUpdateEvent(1, MakeInstance(6, 4, u"vm6")));
        // Two creations are those of vm1 and vm3 at the start. Had the update for vm6 been
        // processed after the cancellation, the count would be 3.
        EXPECT_EQ(2, setup.adapter.GetCreateCount());
        setup.tracker.reset();
        EXPECT_EQ(1U, setup.host.events.GetUnsubscribeCount()) << "the destructor finds it cancelled";
        EXPECT_THAT(ChildrenBecome(*served, kParent, {u"vm1", u"vm3"}), UnorderedElementsAre(u"vm1", u"vm3"));
    }

    TEST(InstanceTrackerTest, AFailedWithdrawalIsTracedAndCountsAsCancelled)
    {
        TrackerSetup setup;
        setup.host.events.FailOn("Unsubscribe", Common::Error(1ULL, 0x7E5704U));
        TestSupport::TraceCapture traces(true);
        setup.tracker->Cancel();
        // The withdrawal failed the first time, yet this call does not try again: one attempt and
        // one warning remain. Cancel reports the failure through the trace and does not throw it.
        setup.tracker->Cancel();
        EXPECT_EQ(1U, setup.host.events.GetUnsubscribeCount());
        const std::vector<TestSupport::CapturedTrace> traced = traces.Take();
        ASSERT_EQ(1U, traced.size());
        EXPECT_EQ(Common::kTraceWarning, traced[0].level);
        EXPECT_THAT(traced[0].error, ErrorIs(0x7E5704U));
    }

    // The call path is ChangeInstance, Handle, CreateItem and from there Cancel, all for one
    // event. If Cancel waited for running handlers without exempting the one it was called from,
    // the handler would wait for its own end.
    TEST(InstanceTrackerTest, CancelFromInsideHandleDoesNotWaitForItself)
    {
        TrackerSetup setup;
        struct CancellingAdapter : MachineAdapter
        {
            // Points at the test's variable because the adapter must exist before the tracker that
            // uses it. It stays null while the tracker starts, so the items created in the initial
            // pass do not cancel anything.
            boost::shared_ptr<Qarn::Pvk::InstanceTracker>* tracker = nullptr;

            std::auto_ptr<Qarn::Zel::Item> CreateItem(const Instance& instance) override
            {
                if (tracker && *tracker)
                    (*tracker)->Cancel();
                return MachineAdapter::CreateItem(instance);
            }
        };
        CancellingAdapter adapter;
        boost::shared_ptr<Qarn::Pvk::InstanceTracker> tracker;
        // A host of its own, apart from the one in setup, whose tracker is also subscribed. The
        // change below is thus heard by one handler, which the single result confirms.
        HostSetup host;
        tracker = Qarn::Pvk::CreateInstanceTracker(
            adapter, *host.accessor, &Samples::Factory(), host.events, setup.engine->GetUpdateNotifier());
        adapter.tracker = &tracker;
        // The time limit turns a handler that waits for itself into a test failure. The event
        // still has to succeed although the tracker was cancelled in the middle of it.
        TestSupport::FinishWithin(std::chrono::seconds(10),
            [&]() { EXPECT_THAT(host.manager.ChangeInstance(MakeInstance(1, 4, u"vm1")), ElementsAre(ErrorIs(0))); });
        EXPECT_EQ(1U, host.events.GetUnsubscribeCount());
        // The tracker is declared before the adapter's host and would outlive it at the end of the
        // scope, so it is released here while the host's events still exist.
        tracker.reset();
    }

    TEST(TypedInstanceEventTest, ATypedEventCopiesItsSourceAndUnpacksThePayload)
    {
        const Instance vm = MakeInstance(1, 4, u"vm1");
        const Instance before = MakeInstance(1, 4, u"vm-before");
        boost::shared_ptr<EventManagement::Event> source = Host::MakeInstanceUpdateEvent(2, vm, before);
        // Differs on purpose from the version of a new event. The typed event below has 2, not 7:
        // the version is its own, whereas the ID, words, text, properties and packet come from the
        // source.
        source->Version = 7;
        source->Word1 = 11;
        source->Text = u"text";
        source->Properties["p"] = u"v";

        const EventManagement::InstanceChangedEvent typed(*source);
        EXPECT_EQ(source->EventId, typed.EventId);
        EXPECT_EQ(2U, typed.Version);
        EXPECT_EQ(11U, typed.Word1);
        EXPECT_EQ(u"text", typed.Text);
        EXPECT_EQ(source->Packet, typed.Packet);
        EXPECT_EQ(u"v", typed.Properties.at("p"));
        EXPECT_EQ(vm.ID, typed.GetPayload().InstanceObject.ID);
        EXPECT_EQ(u"vm1", typed.GetPayload().InstanceObject.FullPath);
        EXPECT_EQ(u"vm-before", typed.GetPayload().Previous.FullPath);

        const EventManagement::Event fresh;
        const EventManagement::Event other;
        EXPECT_EQ(1U, fresh.Word);
        EXPECT_EQ(2U, fresh.Version);
        EXPECT_EQ(0U, fresh.EventClass);
        EXPECT_NE(fresh.EventId, other.EventId) << "a new random ID each";
    }

    TEST(TypedInstanceEventTest, AnotherKindOrClassCannotBeTyped)
    {
        const EventPtr update = Host::MakeInstanceUpdateEvent(1, MakeInstance(1, 4, u"vm1"));
        const Common::Error thrown =
            TestSupport::ThrownError([&]() { EventManagement::InstanceRemovedEvent typed(*update); });
        EXPECT_THAT(thrown,
            ErrorIs(
                EventManagement::kTypedEventMismatchCode, CatalogueMessageIs(Common::Msg::InstanceTypedEventMismatch)));
        EXPECT_EQ(EventManagement::kTypedEventMismatchCode,
            TestSupport::CodeOf([&]() { EventManagement::InstanceChangedEvent typed(*update); }));
        // The kind could fit here but the class does not. The packet "x" is no readable payload,
        // yet the error is the mismatch and not the unpacking one, so the type is checked before
        // the packet is opened.
        EXPECT_EQ(EventManagement::kTypedEventMismatchCode,
            TestSupport::CodeOf([&]() { EventManagement::InstanceAddedEvent typed(*EventOf(5, 1, "x")); }));
    }

    TEST(TypedInstanceEventTest, ABinaryPayloadReadsAsItsTextTwin)
    {
        // The path combines markup characters, which the text form must escape, with an accented
        // letter and a character outside the 16-bit range, so that escaping and encoding are both
        // compared between the two forms.
        Instance vm = MakeInstance(1, 4, u"dc/vm <1> & \u00E9\U0001F600");
        vm.Parameters.insert({u"Name", u"second"});
        vm.LastBackup = -5;
        vm.NextBackupTime.Time = optional_type<std::int64_t>(1700000000123);
        InstanceManagement::Events::InstanceRemoved removed;
        removed.Instance = vm.ID;
        removed.Object = vm;
        const std::vector<std::uint8_t> text = Host::PackInstanceRemoved(removed);

        // The binary packet is made from the text one: the text is parsed into a tree and the tree
        // written out in binary. Both packets therefore hold the same content, and a difference
        // after unpacking comes from the reading.
        Serialization::buf_ifile<char> file(
            reinterpret_cast<const char*>(text.data()), static_cast<std::uint32_t>(text.size()));
        Serialization::xml_document tree;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        ASSERT_TRUE(Serialization::parse_xml_packet(tree, file, line, column));
        ASSERT_TRUE(tree);
        const std::string binary = TestSupport::BinaryXmlWriter(2).Element(*tree).Bytes();

        InstanceManagement::Events::InstanceRemoved fromText;
        InstanceManagement::Events::InstanceRemoved fromBinary;
        EventManagement::UnpackEventPayload(text, fromText);
        // The same function takes both forms, with no argument to say which one it is given; it
        // has to tell them apart from the bytes.
        EventManagement::UnpackEventPayload(std::vector<std::uint8_t>(binary.begin(), binary.end()), fromBinary);
        for (const InstanceManagement::Events::InstanceRemoved* read : {&fromText, &fromBinary})
        {
            EXPECT_EQ(vm.ID, read->Instance);
            EXPECT_EQ(vm.ID, read->Object.ID);
            EXPECT_EQ(vm.FullPath, read->Object.FullPath);
            EXPECT_EQ(vm.Parameters, read->Object.Parameters);
            EXPECT_EQ(-5, read->Object.LastBackup);
            EXPECT_EQ(1700000000123, read->Object.NextBackupTime.Time.value);
        }
        EXPECT_THAT(TestSupport::ThrownError([&]() { EventManagement::UnpackEventPayload({}, fromText); }),
            ErrorIs(EventManagement::kUnpackFailedCode, CatalogueMessageIs(Common::Msg::InstanceUnpackFailed)));
    }

    // One allocation of the start fails, for every allocation it makes:
    // either the start fails, or every selected machine is an item. In this
    // process: thousands of points, and none may end it.
    TEST(InstanceItemProviderTest, AStartWithOneAllocationFailingFailsOrServesEveryMachine)
    {
        std::size_t points = 0;
        // Each round fails one allocation further on, and the loop has no bound of its own. If a
        // start made three allocations, points 0, 1 and 2 would each fail one, point 3 would fail
        // none and end the loop, and points would be 3.
        for (std::size_t point = 0;; ++point)
        {
            HostSetup host;
            MachineAdapter adapter;
            std::auto_ptr<Qarn::Zel::ItemProvider> provider;
            bool injected = false;
            {
                // The injector lives in a scope of its own, since the checks below allocate too
                // and must not be hit. Whether it struck is read before the scope closes.
                TestSupport::AllocationFailureInjector failing(point, 1);
                try
                {
                    provider = MakeProvider(host, adapter);
                }
                catch (...)
                {
                }
                injected = failing.GetFailures() != 0;
            }
            // A provider may exist even though an allocation failed, if the start could do without
            // it. It must then be complete: a start that quietly lost one machine is what this
            // branch catches.
            if (provider.get())
            {
                // No wait: a start that returned has stored its items.
                EXPECT_THAT(Children(*provider, kParent), UnorderedElementsAre(u"vm1", u"vm3")) << point;
            }
            else
            {
                EXPECT_THAT(host.events.GetSubscriptions(), IsEmpty()) << point;
            }
            // Leaves the loop when the start ran through without a failed allocation, or at the
            // first failed expectation, so that one defect is not reported again for every later
            // point.
            if (!injected || HasFailure())
                break;
            ++points;
        }
        EXPECT_GT(points, 0U);
    }

    // A provider with a children subscription: destroying either with one
    // allocation failing ends nothing.
    TEST(InstanceItemProviderTest, DestroyingTheProviderOrItsSubscriptionWithOneAllocationFailing)
    {
        for (const bool subscriptionFirst : {false, true})
        {
            SCOPED_TRACE(subscriptionFirst ? "the subscription" : "the provider");
            const TestSupport::AllocationSweepResult sweep =
                TestSupport::SweepAllocationsInChildren([&](std::size_t point) {
                    // Everything is built afresh for each point, with memory available; just the
                    // one destruction under test runs with the injector. The value returned tells
                    // the sweep whether an allocation was really made to fail at this point.
                    HostSetup host;
                    MachineAdapter adapter;
                    std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeProvider(host, adapter);
                    TestSupport::RecordingItemConsumer current;
                    SubscriptionSlot slot;
                    if (!SubscribedToChildren(*provider, current, slot))
                        return false;
                    bool injected = false;
                    {
                        TestSupport::AllocationFailureInjector failing(point, 1);
                        if (subscriptionFirst)
                        {
                            slot.reset();
                        }
                        else
                        {
                            provider.reset();
                        }
                        injected = failing.GetFailures() != 0;
                    }
                    // Whichever of the two was destroyed above is already empty, so its reset does
                    // nothing, and the other is destroyed with memory available. Both orders end
                    // with no subscription left at the host.
                    slot.reset();
                    provider.reset();
                    EXPECT_THAT(host.events.GetSubscriptions(), IsEmpty());
                    return injected;
                });
            EXPECT_THAT(sweep.failures, IsEmpty()) << sweep.points << " allocations";
            // The subscription may allocate nothing.
            if (!subscriptionFirst)
            {
                EXPECT_GT(sweep.points, 0U);
            }
        }
    }
}

namespace
{
    // Keeps what it is handed without allocating, so that what fails in a
    // sweep is the module's allocations, not the host's.
    class KeepingUpdateConsumer : public Qarn::Zel::ItemUpdateConsumer
    {
    public:
        void ItemAppeared(std::auto_ptr<Qarn::Zel::Item>&) override { ++calls; }
        void ItemChanged(std::auto_ptr<Qarn::Zel::Item>& item) override
        {
            ++calls;
            // The item is passed by reference to its owning pointer. Releasing it moves the
            // ownership here and leaves the caller's pointer null, without a copy and so without
            // an allocation.
            changed.reset(item.release());
        }
        void ItemDisappeared(const std::pair<Qarn::Zel::ItemKey, Qarn::Zel::ItemName>&) override { ++calls; }

        int calls = 0;
        std::auto_ptr<Qarn::Zel::Item> changed;
    };

    // A host's waiting ReadUpdates while one instance change goes through
    // the event, the item set's store and the presentation, with one
    // allocation failing, for every allocation the change makes: the read
    // hears the change exactly once or fails for want of memory, and so do
    // the reads after it; a read that goes on waiting has a change that was
    // never stored.
    TEST(InstanceItemProviderTest, AChangeWithOneAllocationFailingIsHeardOnceOrFailsTheRead)
    {
        std::size_t heard = 0;
        std::size_t failed = 0;
        std::size_t point = 0;
        for (;; ++point)
        {
            SCOPED_TRACE(point);
            HostSetup host;
            MachineAdapter adapter;
            const std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeProvider(host, adapter);
            TestSupport::RecordingItemConsumer current;
            SubscriptionSlot slot;
            ASSERT_TRUE(SubscribedToChildren(*provider, current, slot));
            KeepingUpdateConsumer receiver;
            TestSupport::RecordingHandler read;
            const JobPtr reading = slot->ReadUpdates(receiver, read);
            // Nothing has changed yet, so the read must still be waiting. Otherwise it would have
            // ended before the event and the outcomes below would say nothing about the change.
            ASSERT_FALSE(read.IsCompleted());

            // The host's event, made before anything fails; the module's
            // handler is called as the event manager calls it.
            const std::vector<Host::EventSubscription> handlers = host.events.GetSubscriptions();
            ASSERT_EQ(1U, handlers.size());
            const EventPtr event = Host::MakeInstanceUpdateEvent(EventManagement::kInstanceChangedKind,
                MakeInstance(1, Qarn::Pvk::kMachineInstanceType, u"vm1-renamed"),
                MakeInstance(1, Qarn::Pvk::kMachineInstanceType, u"vm1"));
            bool injected = false;
            {
                TestSupport::AllocationFailureInjector failing(point, 1);
                // The handler's own result is not looked at, because the change is judged by what
                // the waiting read and the store show afterwards.
                handlers[0].handler->Handle(event);
                injected = failing.GetFailures() != 0;
            }
            if (!read.IsCompleted())
            {
                EXPECT_EQ(0, receiver.calls);
                EXPECT_THAT(Children(*provider, kParent), UnorderedElementsAre(u"vm1", u"vm3"));
                // The read is still pending and refers to the receiver and handler of this round.
                // It is cancelled and waited for so that it has ended before they go out of scope.
                reading->Cancel();
                EXPECT_TRUE(read.WaitForCompletion());
            }
            else if (read.GetResult().IsEmpty())
            {
                ++heard;
                EXPECT_EQ(1, receiver.calls);
                EXPECT_TRUE(receiver.changed.get() && receiver.changed->PathElement() == u"vm1-renamed");
            }
            else
            {
                ++failed;
                // The code may lie beneath others that were added on the way up, so the whole
                // chain is searched instead of the outermost error.
                EXPECT_THAT(TestSupport::ChainCodes(read.GetResult()), testing::Contains(0xFFF2U));
                EXPECT_EQ(0, receiver.calls);
                RecordingUpdateConsumer later;
                TestSupport::RecordingHandler next;
                // The injector is gone by now, so this read has memory, and still it must fail and
                // deliver nothing. The subscription has missed a change, and a read that merely
                // waited would hide that from the host.
                const JobPtr again = slot->ReadUpdates(later, next);
                ASSERT_TRUE(next.WaitForCompletion());
                EXPECT_THAT(TestSupport::ChainCodes(next.GetResult()), testing::Contains(0xFFF2U));
                EXPECT_EQ(0, later.GetCallCount());
            }
            if (!injected)
            {
                // With no allocation failing, the change must have been heard. This last round
                // therefore counts in heard as well.
                EXPECT_EQ(1, receiver.calls);
                break;
            }
            if (HasFailure())
                break;
        }
        EXPECT_GT(failed, 0U) << point << " allocations, " << heard << " heard";
        // The final round without a failure accounts for one of these, so more than one means that
        // at least one failed allocation was absorbed and the change was delivered all the same.
        EXPECT_GT(heard, 1U) << point << " allocations, " << failed << " failed";
    }
}
