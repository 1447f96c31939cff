/*
 * Checks what a subscriber of the translating provider sees: first the current items, handed to a
 * consumer during the subscribe, then appearances, changes and removals, fetched by reading the
 * subscription that the subscribe left in the caller's slot. The tests change the store directly
 * and then read until the receiver has had a given number of calls. A recording post office stands
 * between provider and store, so that requests can be inspected and failures injected. Other cases
 * cover throwing consumers, cancelled and dropped reads, replaced subscriptions and the identity
 * of key objects on which the cache rests.
 */
#include "providers/translating/TranslatingItemProvider.h"

#include "async/Errors.h"
#include "dml/store/ObjectIdentity.h"
#include "dml/store/QueryOptions.h"
#include "items/ItemQueryPatterns.h"
#include "items/ItemSamples.h"
#include "items/ItemUnits.h"
#include "por/UnitCopy.h"
#include "serialization/UnitHash.h"
#include "standins/ExecutionService.h"
#include "support/AsyncDoubles.h"
#include "support/CanonicalBytes.h"
#include "support/ErrorCode.h"
#include "support/ItemStoreFixture.h"
#include "support/RecordingItemConsumers.h"
#include "support/RecordingPostOffice.h"
#include "support/RecordingUpdateConsumer.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace ItemSamples;
    using Qarn::Pvk::TranslatingItemProvider;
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
    using TestSupport::ReadUntil;
    using TestSupport::RecordingUpdateConsumer;

    typedef boost::shared_ptr<Async::Job> JobPtr;
    // The slot owns the subscription. A subscribe fills it through a reference, and the updates
    // are read through it afterwards.
    typedef std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> SubscriptionSlot;

    const ItemKey kRoot(u"root", "t::root");

    ItemKey Child(const Common::WString& name) { return ItemKey(name, "t::child"); }

    // An empty path element falls back on the name. Equal arguments build equal items, so
    // ChildItem(u"beta") also serves as the old state when an update starts from what StoreSetup
    // stored.
    ItemPtr ChildItem(const Common::WString& name, const Common::WString& shown = u"shown",
        const Common::WString& pathElement = Common::WString())
    {
        return MakeItem(Child(name), pathElement.empty() ? name : pathElement, {kRoot}, UnitPtr(), shown);
    }

    // A store with a root and its children alpha, beta and gamma; component
    // 272 offers a recording decorator over the core's post office.
    struct StoreSetup
    {
        // The recorder has to be offered before Provider() asks the locator for a post office, or
        // the provider would bypass it. The checks are EXPECT because the ASSERT macros return
        // from the function, which a constructor does not allow.
        StoreSetup() : recorder(store.GetPostOffice())
        {
            store.OfferPostOffice(recorder);
            EXPECT_TRUE(store.StoreItem(*MakeItem(kRoot, u"root")).Succeeded());
            for (const char16_t* name : {u"alpha", u"beta", u"gamma"})
                EXPECT_TRUE(store.StoreItem(*ChildItem(name)).Succeeded());
        }

        // Returned by value, and several tests use it as a temporary that is gone before the slot
        // is read. A subscription therefore has to work without the provider that made it.
        TranslatingItemProvider Provider()
        {
            return TranslatingItemProvider(store.GetLocator().GetPostOffice(), &Factory());
        }

        // Declared before the recorder, which is built over this store's post office: the store is
        // constructed first and destroyed last.
        TestSupport::ItemStoreFixture store;
        TestSupport::RecordingPostOffice recorder;
    };

    // Waits before returning, since the handler is a local that the subscribe completes; the job
    // is held for just as long. On return the current items have been delivered and the slot is
    // settled, so callers can check both at once.
    Common::Error SubscribeChildren(const TranslatingItemProvider& provider, Qarn::Zel::ItemConsumer& consumer,
        SubscriptionSlot& slot, const SharedUnit& query = SharedUnit())
    {
        TestSupport::RecordingHandler handler;
        const JobPtr job = provider.SubscribeOnChildren(kRoot, query, consumer, slot, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        return handler.GetResult();
    }

    UnitPtr FullObjects()
    {
        UnitPtr query = Comp();
        UnitPtr yes = Val(true);
        Por::Util::AddProperty(*query, "FullObjectNotifications", yes, Factory());
        return query;
    }

    // Follows one child through appearing, being renamed, gaining data, moving and being removed.
    // The counts given to ReadUntil are totals for the receiver, not additions: 1, then 3, then 5.
    TEST(TranslatingSubscriptionsTest, AChildsLifeArrivesAsWholeItems)
    {
        StoreSetup setup;
        const TranslatingItemProvider provider = setup.Provider();
        TestSupport::RecordingItemConsumer current;
        SubscriptionSlot slot;
        ASSERT_TRUE(SubscribeChildren(provider, current, slot).Succeeded());
        ASSERT_TRUE(slot.get());
        EXPECT_THAT(current.PathElements(), UnorderedElementsAre(u"alpha", u"beta", u"gamma"));

        RecordingUpdateConsumer receiver;
        ASSERT_TRUE(setup.store.StoreItem(*ChildItem(u"delta", u"first")).Succeeded());
        ReadUntil(*slot, receiver, 1);

        UnitPtr data = Comp(Prop("size", Val(7U)));
        const ItemPtr renamed = ChildItem(u"delta", u"second");
        // Each item gets its own copy of the data, so the original remains for the comparison at
        // the end.
        const ItemPtr withData =
            MakeItem(Child(u"delta"), u"delta", {kRoot}, Por::Util::CopyUnit(*data, Factory()), u"second");
        // Two changes are made before the next read, one to the displayed name and one to the
        // data. They must arrive as two updates, each with the state of its own moment.
        ASSERT_TRUE(setup.store.UpdateItem(*ChildItem(u"delta", u"first"), *renamed).Succeeded());
        ASSERT_TRUE(setup.store.UpdateItem(*renamed, *withData).Succeeded());
        ReadUntil(*slot, receiver, 3);

        // Only the path element changes here, from delta to delta2, while the key remains that of
        // delta. The events print the path element, so the last two read delta2.
        const ItemPtr moved =
            MakeItem(Child(u"delta"), u"delta2", {kRoot}, Por::Util::CopyUnit(*data, Factory()), u"second");
        ASSERT_TRUE(setup.store.UpdateItem(*withData, *moved).Succeeded());
        ASSERT_TRUE(setup.store.RemoveItem(Child(u"delta")).Succeeded());
        ReadUntil(*slot, receiver, 5);

        EXPECT_THAT(receiver.Events(), ElementsAre("+delta", "~delta", "~delta", "~delta2", "-delta2"));
        const std::vector<TestSupport::RecordedUpdate> updates = receiver.GetUpdates();
        ASSERT_EQ(5U, updates.size());
        EXPECT_EQ(u"first", updates[0].item->DisplayedName());
        EXPECT_EQ(u"second", updates[1].item->DisplayedName());
        // The data came with the following change, so it must not show in this update already.
        EXPECT_FALSE(updates[1].item->Data());
        // The second change is applied over the first.
        EXPECT_EQ(u"second", updates[2].item->DisplayedName());
        ASSERT_TRUE(updates[2].item->Data());
        EXPECT_EQ(Samples::Printed(*data), Samples::Printed(*updates[2].item->Data()));
        EXPECT_THAT(updates[2].item->Parents(), ElementsAre(kRoot));
        // A removal carries the key and no item. The key is still delta although the event is
        // printed as delta2.
        EXPECT_EQ(Child(u"delta"), updates[4].key);
        EXPECT_FALSE(updates[4].item);
    }

    // The cache finds an object by what the store computes from the key
    // object it notifies: both must be the MD5 of its canonical form.
    TEST(TranslatingSubscriptionsTest, TheStoresObjectIdIsTheDigestOfTheNotifiedKeyObject)
    {
        // Reads the raw notifications of the store, without the provider. The object present at
        // the subscribe arrives through Read and leaves its object ID; a later change or removal
        // leaves two digests of its key object, one from the program's own hash and one from
        // OpenSSL over the canonical bytes. Appearances are ignored because they come with no
        // separate key object.
        class KeyDigests : public Dml::ReportReader, public Dml::SubscriptionReader
        {
        public:
            void Read(const Por::View::Unit& object) override { stored.push_back(Dml::GetObjectID(object)); }
            void Appeared(const Por::View::Unit&) override {}
            void Changed(const Por::View::Unit& keyObject, const Por::View::Unit&) override { Keep(keyObject); }
            void Disappeared(const Por::View::Unit& keyObject) override { Keep(keyObject); }

            void Keep(const Por::View::Unit& keyObject)
            {
                hashes.push_back(Por::Util::CalculateUnitHash(keyObject));
                openSsl.push_back(TestSupport::OpenSslMd5Digest(TestSupport::CanonicalBytes(keyObject)));
            }

            std::vector<Common::Guid> stored;
            std::vector<Por::Util::UnitHash> hashes;
            std::vector<TestSupport::Bytes> openSsl;
        };

        StoreSetup setup;
        KeyDigests reader;
        std::auto_ptr<Dml::Subscription> subscription;
        TestSupport::RecordingHandler subscribed;
        // Uses the store's own post office rather than the recorder or the provider, so the reader
        // gets the key objects as the store sends them. The pattern is made from beta's key, hence
        // the single stored object.
        const JobPtr subscribe = setup.store.GetPostOffice().Subscribe(
            Qarn::Zel::Query::Patterns::MakeItemPattern(Child(u"beta"), Factory()), reader, subscription, subscribed);
        ASSERT_TRUE(subscribed.WaitForCompletion());
        ASSERT_TRUE(subscribed.GetResult().Succeeded());
        ASSERT_EQ(1U, reader.stored.size());

        ASSERT_TRUE(setup.store.UpdateItem(*ChildItem(u"beta"), *ChildItem(u"beta", u"changed")).Succeeded());
        ASSERT_TRUE(setup.store.RemoveItem(Child(u"beta")).Succeeded());
        // One read may bring one notification or both, so reading goes on until two digests are
        // there. The limit of ten rounds turns a missing notification into a failure instead of an
        // endless loop.
        for (int round = 0; round < 10 && reader.hashes.size() < 2; ++round)
        {
            TestSupport::RecordingHandler read;
            const JobPtr job = subscription->Read(reader, read);
            ASSERT_TRUE(read.WaitForCompletion());
        }
        ASSERT_EQ(2U, reader.hashes.size());

        const std::auto_ptr<Por::Construction::Unit> key = Qarn::Zel::SerializeItemKey(Child(u"beta"), Factory());
        const Common::Guid id = reader.stored[0];
        const std::uint8_t* idBytes = reinterpret_cast<const std::uint8_t*>(&id);
        // Entry 0 comes from the change and entry 1 from the removal; both must name beta by the
        // same key object that is serialized here.
        for (std::size_t i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(Por::Util::CalculateUnitHash(*key), reader.hashes[i]);
            EXPECT_EQ(TestSupport::Bytes(reader.hashes[i].begin(), reader.hashes[i].end()), reader.openSsl[i]);
            EXPECT_EQ(id, Dml::ComputeObjectID(*key));
        }
        // The GUID holds the digest bytes in digest order on this
        // little-endian target.
        EXPECT_EQ(TestSupport::Bytes(idBytes, idBytes + 16), reader.openSsl[0]);
    }

    // A missing item is no failure: the subscribe succeeds, the consumer is not called and the
    // slot is filled all the same.
    TEST(TranslatingSubscriptionsTest, AKeyWithoutAnItemSubscribesAndLaterSeesItAppear)
    {
        StoreSetup setup;
        TestSupport::RecordingItemConsumer current;
        SubscriptionSlot slot;
        TestSupport::RecordingHandler handler;
        const JobPtr job = setup.Provider().SubscribeOnItem(Child(u"later"), SharedUnit(), current, slot, handler);
        ASSERT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        EXPECT_EQ(0, current.GetCallCount());
        ASSERT_TRUE(slot.get());

        RecordingUpdateConsumer receiver;
        // Stored ahead of the awaited item, so that a subscription matching too much would report
        // it first and fail the check on the events.
        ASSERT_TRUE(setup.store.StoreItem(*ChildItem(u"other")).Succeeded());
        ASSERT_TRUE(setup.store.StoreItem(*ChildItem(u"later")).Succeeded());
        ReadUntil(*slot, receiver, 1);
        EXPECT_THAT(receiver.Events(), ElementsAre("+later"));
    }

    // Neither the consumer's answer nor its failure ends the deliveries; a
    // failed item is still cached, so its changes arrive.
    TEST(TranslatingSubscriptionsTest, EveryCurrentItemIsDeliveredAndCached)
    {
        // stopAfter and throwAt are call numbers counted from 1, and 0 turns them off. kept is the
        // number of items the consumer recorded and traced the number of traces expected from the
        // subscribe.
        struct Case
        {
            const char* name;
            int stopAfter;
            int throwAt;
            std::size_t kept;
            std::size_t traced;
        };
        // With three children, a consumer that answers true at the first still gets and keeps all
        // three. One that throws at the first is also called three times, but keeps two and causes
        // one trace.
        const Case cases[] = {
            {"true at the first item", 1, 0, 3, 0},
            {"a throw at the first item", 0, 1, 2, 1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StoreSetup setup;
            const TestSupport::TraceLevelScope level(Common::kTraceWarning);
            // Capturing starts after the set-up, so what storing the items may trace is not
            // counted.
            TestSupport::TraceCapture traces(true);
            TestSupport::RecordingItemConsumer current(c.stopAfter, c.throwAt);
            SubscriptionSlot slot;
            ASSERT_TRUE(SubscribeChildren(setup.Provider(), current, slot).Succeeded());
            EXPECT_EQ(3, current.GetCallCount());
            EXPECT_EQ(c.kept, current.GetItems().size());
            const std::vector<TestSupport::CapturedTrace> captured = traces.Take();
            ASSERT_EQ(c.traced, captured.size());
            for (const TestSupport::CapturedTrace& trace : captured)
                EXPECT_THAT(trace.error, ErrorIs(TestSupport::CallScript::kThrownCode));

            RecordingUpdateConsumer receiver;
            // All three children are changed because the order of delivery is not fixed, and so
            // neither is which one met the throw. Each change can be shown as a whole item only if
            // that child was cached.
            for (const char16_t* name : {u"alpha", u"beta", u"gamma"})
                ASSERT_TRUE(setup.store.UpdateItem(*ChildItem(name), *ChildItem(name, u"changed")).Succeeded());
            ReadUntil(*slot, receiver, 3);
            EXPECT_THAT(receiver.Events(), UnorderedElementsAre("~alpha", "~beta", "~gamma"));
        }
    }

    // The removal has to drop the cached item and the new appearance has to enter a fresh one
    // under the same key. The change and removal that follow are then resolved against the new
    // entry.
    TEST(TranslatingSubscriptionsTest, AnItemDeletedAndCreatedAgainIsCachedAnew)
    {
        StoreSetup setup;
        TestSupport::RecordingItemConsumer current;
        SubscriptionSlot slot;
        ASSERT_TRUE(SubscribeChildren(setup.Provider(), current, slot).Succeeded());

        RecordingUpdateConsumer receiver;
        ASSERT_TRUE(setup.store.RemoveItem(Child(u"beta")).Succeeded());
        ASSERT_TRUE(setup.store.StoreItem(*ChildItem(u"beta", u"again")).Succeeded());
        ReadUntil(*slot, receiver, 2);
        // The old state given here is the recreated item, not the one from the set-up.
        ASSERT_TRUE(setup.store.UpdateItem(*ChildItem(u"beta", u"again"), *ChildItem(u"beta", u"later")).Succeeded());
        ASSERT_TRUE(setup.store.RemoveItem(Child(u"beta")).Succeeded());
        ReadUntil(*slot, receiver, 4);

        EXPECT_THAT(receiver.Events(), ElementsAre("-beta", "+beta", "~beta", "-beta"));
        EXPECT_EQ(u"later", receiver.GetUpdates()[2].item->DisplayedName());
    }

    // Stands for a subscription the caller's slot already holds.
    class TrackedSubscription : public Qarn::Zel::ItemUpdateSubscription
    {
    public:
        // Clears the caller's flag, which the destructor sets. The flag is held by reference and
        // must outlive the subscription, so the test declares it before the slot.
        explicit TrackedSubscription(bool& destroyed) : m_destroyed(destroyed) { m_destroyed = false; }
        ~TrackedSubscription() override { m_destroyed = true; }

        // Completes at once with success and calls no consumer; the test needs only the lifetime
        // of this object.
        JobPtr ReadUpdates(Qarn::Zel::ItemUpdateConsumer&, Async::ActionHandler& handler) override
        {
            return Async::CompleteWithSuccess(handler);
        }

    private:
        bool& m_destroyed;
    };

    // Notes whether the old subscription was gone when it was completed.
    class DestructionWitness : public TestSupport::RecordingHandler
    {
    public:
        explicit DestructionWitness(const bool& destroyed) : m_destroyed(destroyed), m_seen(false) {}

        void Complete(const Common::Error& result) override
        {
            // The flag is noted before the base class is told, because that call releases the
            // thread waiting in WaitForCompletion. Noted afterwards, the value could be read
            // before it was written.
            m_seen = m_destroyed;
            TestSupport::RecordingHandler::Complete(result);
        }

        bool SawDestroyed() const { return m_seen; }

    private:
        const bool& m_destroyed;
        bool m_seen;
    };

    // The same slot goes through a failed and then a successful subscribe. After the failure the
    // caller still owns the old subscription; with the success the old one has to be destroyed
    // before the handler hears of it.
    TEST(TranslatingSubscriptionsTest, ASuccessfulSubscribeReplacesTheHeldOneAndAFailedOneKeepsIt)
    {
        StoreSetup setup;
        const TranslatingItemProvider provider = setup.Provider();
        bool destroyed = false;
        SubscriptionSlot slot(new TrackedSubscription(destroyed));
        TestSupport::RecordingItemConsumer current;

        const Common::Error failure(0x7E57000000000F44ULL, 0xFC0001, "no subscriptions today");
        // The failure is limited to subscribe requests and stays in force until it is replaced
        // below.
        setup.recorder.SetFailure(failure, TestSupport::kSubscribeRequests);
        // Kept for comparing addresses only. Once the second subscribe has succeeded, the object
        // behind it is gone and must not be touched.
        Qarn::Zel::ItemUpdateSubscription* const held = slot.get();
        DestructionWitness failed(destroyed);
        const JobPtr failedJob = provider.SubscribeOnChildren(kRoot, SharedUnit(), current, slot, failed);
        ASSERT_TRUE(failed.WaitForCompletion());
        EXPECT_EQ(failure.GetRecord(), failed.GetResult().GetRecord());
        EXPECT_EQ(held, slot.get());
        EXPECT_FALSE(destroyed);

        // A default error stands for success and so ends the injected failure.
        setup.recorder.SetFailure(Common::Error());
        DestructionWitness succeeded(destroyed);
        const JobPtr job = provider.SubscribeOnChildren(kRoot, SharedUnit(), current, slot, succeeded);
        ASSERT_TRUE(succeeded.WaitForCompletion());
        EXPECT_TRUE(succeeded.GetResult().Succeeded());
        // Taken from inside the completion, so it shows the order of the two events and not merely
        // that the old subscription went at some time.
        EXPECT_TRUE(succeeded.SawDestroyed());
        ASSERT_TRUE(slot.get());
        EXPECT_NE(held, slot.get());

        // Replacing the pointer is not enough: the new subscription also has to deliver.
        RecordingUpdateConsumer receiver;
        ASSERT_TRUE(setup.store.RemoveItem(Child(u"alpha")).Succeeded());
        ReadUntil(*slot, receiver, 1);
        EXPECT_THAT(receiver.Events(), ElementsAre("-alpha"));
    }

    // Full objects would name changes and removals by whole objects, which
    // the cache cannot look up: the subscription asks for keys and diffs.
    TEST(TranslatingSubscriptionsTest, AQueryAskingForFullObjectsStillGetsChangesAndRemovals)
    {
        StoreSetup setup;
        const TranslatingItemProvider provider = setup.Provider();
        TestSupport::RecordingItemConsumer current;
        SubscriptionSlot slot;
        const SharedUnit query = Share(FullObjects());
        ASSERT_TRUE(SubscribeChildren(provider, current, slot, query).Succeeded());
        EXPECT_EQ(3, current.GetCallCount());

        RecordingUpdateConsumer receiver;
        ASSERT_TRUE(setup.store.StoreItem(*ChildItem(u"delta")).Succeeded());
        ASSERT_TRUE(setup.store.UpdateItem(*ChildItem(u"beta"), *ChildItem(u"beta", u"changed")).Succeeded());
        ASSERT_TRUE(setup.store.RemoveItem(Child(u"gamma")).Succeeded());
        ReadUntil(*slot, receiver, 3);
        EXPECT_THAT(receiver.Events(), ElementsAre("+delta", "~beta", "-gamma"));

        // The caller's query is untouched; reports still send it as it is.
        EXPECT_TRUE(Dml::Query::GetFullObjectNotifications(*query));
        TestSupport::RecordingHandler reported;
        const JobPtr report = provider.ReportChildren(kRoot, query, current, reported);
        ASSERT_TRUE(reported.WaitForCompletion());
        // The recorder holds the provider's two requests in order, the subscribe and then the
        // report. The changes made directly in the store add none.
        const std::vector<TestSupport::RecordedViewSpec> requests = setup.recorder.GetRequests();
        ASSERT_EQ(2U, requests.size());
        EXPECT_TRUE(requests[0].subscribe);
        ASSERT_TRUE(requests[0].optionsHandle);
        // The subscribe went out with the option turned off while the caller's query still has it
        // on, so the provider must have sent a unit of its own.
        EXPECT_FALSE(Dml::Query::GetFullObjectNotifications(*requests[0].optionsHandle));
        // Compares the handles: the report passes on the very object the caller gave.
        EXPECT_EQ(query, requests[1].optionsHandle);
    }

    // Whatever the receiver throws, running out of memory included, is its
    // own: traced, and the read completes with success.
    TEST(TranslatingSubscriptionsTest, AFailingReceiverLosesOneNotificationAndReadingGoesOn)
    {
        for (const TestSupport::ThrownByClient& c : TestSupport::kThrownByClients)
        {
            SCOPED_TRACE(c.name);
            StoreSetup setup;
            TestSupport::RecordingItemConsumer current;
            SubscriptionSlot slot;
            ASSERT_TRUE(SubscribeChildren(setup.Provider(), current, slot).Succeeded());
            const TestSupport::TraceLevelScope level(Common::kTraceWarning);
            TestSupport::TraceCapture traces(true);

            // Throws at its first call. That call counts towards the total but leaves no event
            // behind.
            RecordingUpdateConsumer receiver(1, c.thrown);
            ASSERT_TRUE(setup.store.UpdateItem(*ChildItem(u"alpha"), *ChildItem(u"alpha", u"changed")).Succeeded());
            ASSERT_TRUE(setup.store.RemoveItem(Child(u"beta")).Succeeded());
            // The two calls are the failed change of alpha and the removal of beta, so only the
            // second appears among the events.
            ReadUntil(*slot, receiver, 2);
            EXPECT_THAT(receiver.Events(), ElementsAre("-beta"));
            TestSupport::ExpectOneWarningTrace(traces, c.tracedCode);

            // The change that failed in the receiver still stands in the cache.
            ASSERT_TRUE(
                setup.store.UpdateItem(*ChildItem(u"alpha", u"changed"), *ChildItem(u"alpha", u"again")).Succeeded());
            // The third call is the new change of alpha. It shows that the subscription still
            // knows the item whose earlier change the receiver refused.
            ReadUntil(*slot, receiver, 3);
            EXPECT_EQ(u"again", receiver.GetUpdates().back().item->DisplayedName());
        }
    }

    TEST(TranslatingSubscriptionsTest, WhatTheItemConsumerThrowsIsTracedAndTheSubscribeSucceeds)
    {
        for (const TestSupport::ThrownByClient& c : TestSupport::kThrownByClients)
        {
            SCOPED_TRACE(c.name);
            StoreSetup setup;
            const TestSupport::TraceLevelScope level(Common::kTraceWarning);
            TestSupport::TraceCapture traces(true);
            // Throws at the second of three calls, so that one item is delivered before the
            // failure and one after it. Two items are kept from three calls.
            TestSupport::RecordingItemConsumer current(0, 2, c.thrown);
            SubscriptionSlot slot;
            ASSERT_TRUE(SubscribeChildren(setup.Provider(), current, slot).Succeeded());
            EXPECT_TRUE(slot.get());
            EXPECT_EQ(3, current.GetCallCount());
            EXPECT_EQ(2U, current.GetItems().size());
            TestSupport::ExpectOneWarningTrace(traces, c.tracedCode);
        }
    }

    // Nothing has changed in the store when the read starts, so it has to wait and can be
    // cancelled. The cancellation ends this one read and leaves the subscription usable.
    TEST(TranslatingSubscriptionsTest, ACancelledReadCompletesOnceAndALaterReadGoesOnFromTheCache)
    {
        StoreSetup setup;
        TestSupport::RecordingItemConsumer current;
        SubscriptionSlot slot;
        ASSERT_TRUE(SubscribeChildren(setup.Provider(), current, slot).Succeeded());

        RecordingUpdateConsumer receiver;
        TestSupport::RecordingHandler cancelled;
        const JobPtr waiting = slot->ReadUpdates(receiver, cancelled);
        ASSERT_TRUE(waiting);
        EXPECT_EQ(0, cancelled.GetCount());
        waiting->Cancel();
        ASSERT_TRUE(cancelled.WaitForCompletion());
        EXPECT_THAT(cancelled.GetResult(), TestSupport::ChainIs(Async::kDescriptionCode, Async::kCancelledCode));
        // A second cancel after the completion must have no effect; the count stays at 1.
        waiting->Cancel();
        EXPECT_EQ(1, cancelled.GetCount());

        // This change is made after the cancelled read has completed, so only a new read can bring
        // it. The same receiver serves both, and its single event shows that the first read
        // delivered nothing.
        ASSERT_TRUE(setup.store.UpdateItem(*ChildItem(u"gamma"), *ChildItem(u"gamma", u"changed")).Succeeded());
        ReadUntil(*slot, receiver, 1);
        EXPECT_THAT(receiver.Events(), ElementsAre("~gamma"));
        EXPECT_EQ(1, cancelled.GetCount());
    }

    // A host that lets go of a waiting read: the read is cancelled into live
    // objects, its handler hears nothing, and a later read goes on.
    TEST(TranslatingSubscriptionsTest, AReadDroppedWhileItWaitsIsCancelledAndALaterReadGoesOn)
    {
        StoreSetup setup;
        TestSupport::RecordingItemConsumer current;
        SubscriptionSlot slot;
        ASSERT_TRUE(SubscribeChildren(setup.Provider(), current, slot).Succeeded());

        RecordingUpdateConsumer receiver;
        TestSupport::RecordingHandler dropped;
        // Lets go of the returned job handle at once, with no explicit Cancel.
        slot->ReadUpdates(receiver, dropped).reset();
        // There is no wait before this check: the handler must already hold the cancelled error
        // when the handle has been released. The count below expects exactly one completion.
        EXPECT_THAT(dropped.GetResult(),
            TestSupport::ChainIs(TestSupport::DescriptionIs(0xE99C72EEF836F2D4ULL, Common::Msg::DmlServerViewPendingReadJob),
                Async::kCancelledCode));
        EXPECT_EQ(1, dropped.GetCount());

        // Dropping the read must not close the subscription, so the next read on the same slot
        // still gets this change.
        ASSERT_TRUE(setup.store.UpdateItem(*ChildItem(u"gamma"), *ChildItem(u"gamma", u"changed")).Succeeded());
        ReadUntil(*slot, receiver, 1);
        EXPECT_THAT(receiver.Events(), ElementsAre("~gamma"));
        EXPECT_EQ(1, dropped.GetCount());
    }

    // An item that cannot be turned back into an item at its removal.
    TEST(TranslatingSubscriptionsTest, ARemovedObjectWithoutAPathElementIsTracedAndForgotten)
    {
        StoreSetup setup;
        // Starts from a sound item and then gives its PathElement a boolean in place of text. The
        // result is stored as a bare unit because MakeItem takes the path element as text and
        // could not express it.
        UnitPtr broken = Qarn::Zel::ItemToUnit(*ChildItem(u"broken"), Common::WString(), Factory());
        UnitPtr notText = Val(true);
        Por::Util::AddProperty(*broken, "PathElement", notText, Factory());
        ASSERT_TRUE(setup.store.StoreUnit(*broken).Succeeded());
        const TestSupport::TraceLevelScope level(Common::kTraceWarning);
        TestSupport::TraceCapture traces(true);
        TestSupport::RecordingItemConsumer current;
        SubscriptionSlot slot;
        ASSERT_TRUE(SubscribeChildren(setup.Provider(), current, slot).Succeeded());
        // The broken object matches the subscription but cannot become an item. The consumer
        // therefore gets only the three sound children, and the subscribe still succeeds.
        EXPECT_EQ(3, current.GetCallCount());
        // Taken here, ahead of the removals, so that the trace from the subscribe is looked at
        // apart from theirs.
        EXPECT_EQ(1U, traces.Take().size());

        RecordingUpdateConsumer receiver;
        // The broken object is removed first, so its failure stands in the way of alpha's removal.
        // That removal must still arrive, and it is the only call the receiver gets.
        ASSERT_TRUE(setup.store.RemoveItem(Child(u"broken")).Succeeded());
        ASSERT_TRUE(setup.store.RemoveItem(Child(u"alpha")).Succeeded());
        ReadUntil(*slot, receiver, 1);
        EXPECT_THAT(receiver.Events(), ElementsAre("-alpha"));
        EXPECT_EQ(1U, traces.Take().size());
    }
}
