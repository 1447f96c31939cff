/*
 * Checks what one gateway promises to its views and callers: a view gets a snapshot and then each
 * later change in commit order, and a modification that fails, changes nothing or is dropped
 * leaves no trace. Most tests attach a recording view, run modifications and compare the queued
 * changes as text. Tests about waiting start a modification from inside the attach, while the view
 * holds the commit gateway. Many then run one more modification or attach another view, which can
 * only succeed if the gateway was released.
 */
#include "dml/post/DataGatewaySamples.h"

#include "dml/store/Errors.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

using namespace GatewaySamples;

namespace
{
    // Given to the failing trigger and then looked for in the caller's error chain, to show that
    // the trigger's own error arrives.
    const std::uint32_t kRefusedCode = 0xFC7777;

    TEST(DataGatewayTest, ViewSeesLaterChangesInCommitOrderAndEarlierOnesInItsSnapshot)
    {
        GatewaySetup setup;
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());
        EXPECT_EQ("lock;static;dynamic;", record.calls);
        // The image before a change stands left of the arrow and the one after it on the right. An
        // empty left side is an object that had no earlier image, and "-" on the right is a
        // removal.
        EXPECT_EQ("->1.10;", Describe(record.snapshot.messages));

        ASSERT_TRUE(setup.Register(2, 20).IsEmpty());
        ASSERT_TRUE(setup.Update(1, 10, 11).IsEmpty());
        ASSERT_TRUE(setup.Unregister(2).IsEmpty());
        EXPECT_EQ("->2.20;1.10>1.11;2.20>-;", Changes(record));
        // Counts the registration made before the view was attached as well: two registrations,
        // one update and one removal.
        EXPECT_EQ(4, setup.triggers.processed);
    }

    TEST(DataGatewayTest, ChangesAreStampedInOrder)
    {
        // The source hands out the number after its start value, so the two registrations get 501
        // and 502.
        GatewaySetup setup(Dml::IncrementalTimestamp::Create(500));
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        ASSERT_TRUE(setup.Register(2, 20).IsEmpty());
        TestSupport::MessageCollector changes;
        TestSupport::RecordingHandler handler;
        const JobPtr job = record.dynamicReader->Read(changes, handler);
        ASSERT_EQ(2U, changes.messages.size());
        EXPECT_EQ(501,
            Por::Util::GetUnitValue<long long>(
                Por::Util::GetProperty(*changes.messages[0].after, "DmlTimeStamp").GetUnit()));
        EXPECT_EQ(502,
            Por::Util::GetUnitValue<long long>(
                Por::Util::GetProperty(*changes.messages[1].after, "DmlTimeStamp").GetUnit()));
    }

    TEST(DataGatewayTest, TriggerChangeIsCommittedAndPublishedAfterItsCause)
    {
        GatewaySetup setup;
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());
        const UnitPtr added = Object(9, 0, 90);
        // Makes the trigger add object 9 while another modification is being committed.
        setup.triggers.recorder.CreateOnPreCommit(*added);
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        // The hook saw only the registration of object 1, not the object it added itself.
        EXPECT_EQ("->1.10;", Describe(setup.triggers.recorder.preMessages));
        // Both changes reach the view, the cause first, although the caller made only one call.
        EXPECT_EQ("->1.10;->9.90;", Changes(record));
        EXPECT_EQ((std::vector<std::uint32_t>{1, 9}), StoredIds(setup.memory));
    }

    TEST(DataGatewayTest, FailingTriggerPublishesNothingAndLeavesTheStoreAsItWas)
    {
        GatewaySetup setup;
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());
        const UnitPtr added = Object(9, 0, 90);
        // The trigger adds an object and then fails, so the test also shows that the addition is
        // dropped together with its cause.
        setup.triggers.recorder.CreateOnPreCommit(*added);
        setup.triggers.recorder.FailPreCommit(Common::Error(0x1234ULL, kRefusedCode));
        // The commit path adds nothing; the gateway job names itself, as the
        // hook fails inside the call's start.
        EXPECT_THAT(setup.Register(2, 20), TestSupport::ChainIs(TestSupport::GatewayJobRecord(), kRefusedCode));
        // A second call right after the first failure. It could not get as far as the trigger if
        // that failure had kept the gateway.
        EXPECT_THAT(setup.Update(1, 10, 12), TestSupport::ChainIs(TestSupport::GatewayJobRecord(), kRefusedCode));
        EXPECT_EQ((std::vector<std::uint32_t>{1}), StoredIds(setup.memory));

        // The gateway was let go: the next modification commits, and only
        // its own changes reach the view.
        setup.triggers.recorder.FailPreCommit(Common::Error());
        // Only the failure was cleared, and the trigger still adds object 9. It appears once, from
        // this commit, and not from the two refused ones.
        EXPECT_TRUE(setup.Unregister(1).IsEmpty());
        EXPECT_EQ("1.10>-;->9.90;", Changes(record));
        EXPECT_EQ((std::vector<std::uint32_t>{9}), StoredIds(setup.memory));
    }

    // Object 1 is registered with stamp 101, so a diff between two of these with the same score
    // and different stamps holds the stamp alone.
    UnitPtr StampedObject(std::uint32_t id, std::int32_t score, long long stamp)
    {
        return Comp(
            Prop("ID", Key(id)), Prop("group", Val(0U)), Prop("score", Val(score)), Prop("DmlTimeStamp", Val(stamp)));
    }

    TEST(DataGatewayTest, EmptyOrStampOnlyPatchChangesNothing)
    {
        const struct
        {
            const char* name;
            std::function<UnitPtr()> patch;
        } cases[] = {
            {"empty", [] { return Patch(1, 10, 10); }},
            {"stamp only",
                [] {
                    return Por::Util::MakePackedDiff(*StampedObject(1, 10, 101), *StampedObject(1, 10, 555), Factory());
                }},
        };
        // Each case gets a setup of its own, since the checks depend on exact counts and on the
        // next stamp.
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            GatewaySetup setup;
            ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
            ViewRecord record;
            ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());
            const UnitPtr key = Key(1);
            const UnitPtr patch = c.patch();
            // The update still takes the gateway: it waits while a view
            // holds it, and goes on once the view lets it go.
            TestSupport::RecordingHandler updated;
            // Declared outside the hook so that the handle outlives it. Dropped at the end of the
            // hook, the waiting update would be cancelled instead of going on.
            JobPtr update;
            ViewRecord holding;
            holding.onStatic = [&] {
                update = setup.gateway->Update(*key, *patch, updated);
                EXPECT_FALSE(updated.IsCompleted());
            };
            // The hook runs inside this call. The update starts while this view holds the gateway
            // and can go on only after SetDynamicContent has released it.
            ASSERT_TRUE(Attach(*setup.gateway, holding).IsEmpty());
            ASSERT_TRUE(updated.WaitForCompletion());
            EXPECT_TRUE(updated.GetResult().IsEmpty());
            // Neither the triggers nor the store were reached, and no stamp was used up.
            EXPECT_EQ(1, setup.triggers.processed);
            // The registration took 101. Had the update used a stamp, this would give 103.
            EXPECT_EQ(102, setup.timestamp->Next());
            // The first view was attached before the update and the second one during it, and
            // neither has a change queued.
            EXPECT_EQ("waiting", Changes(record));
            EXPECT_EQ("waiting", Changes(holding));
            // The update let the gateway go again: this view takes it at once.
            ViewRecord after;
            ASSERT_TRUE(Attach(*setup.gateway, after).IsEmpty());
            ASSERT_EQ(1U, after.snapshot.messages.size());
            EXPECT_EQ("->1.10;", Describe(after.snapshot.messages));
            // The stored stamp is still that of the registration, not the 555 from the patch.
            EXPECT_EQ(101,
                Por::Util::GetUnitValue<long long>(
                    Por::Util::GetProperty(*after.snapshot.messages[0].after, "DmlTimeStamp").GetUnit()));
        }
    }

    TEST(DataGatewayTest, ModificationStartedWhileAViewTakesItsSnapshotWaitsAndArrivesAsAChange)
    {
        GatewaySetup setup;
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        const UnitPtr object = Object(2, 0, 20);
        TestSupport::RecordingHandler registered;
        // Kept outside the hook, as the registration has to survive until the view releases the
        // gateway.
        JobPtr job;
        ViewRecord record;
        record.onStatic = [&] {
            job = setup.gateway->Register(*object, registered);
            EXPECT_FALSE(registered.IsCompleted());
        };
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());
        // Object 2 was asked for before the snapshot was read, yet it is not in it. It comes once,
        // as a change, so the view neither misses it nor sees it twice.
        EXPECT_EQ("->1.10;", Describe(record.snapshot.messages));
        ASSERT_TRUE(registered.WaitForCompletion());
        EXPECT_TRUE(registered.GetResult().IsEmpty());
        EXPECT_EQ("->2.20;", Changes(record));
    }

    TEST(DataGatewayTest, StampingFailureReachesTheCallerAndFreesTheGateway)
    {
        // This source fails to give a stamp, so no modification gets as far as a commit.
        GatewaySetup setup(Dml::InvalidTimestamp::Create());
        EXPECT_THAT(setup.Register(1, 10), TestSupport::ChainIs(Async::kOperationErrorCode, Dml::kFailureCode));
        // Fails with the same error instead of waiting, which shows that the first failure
        // released the gateway.
        EXPECT_THAT(setup.Register(2, 10), TestSupport::ChainIs(Async::kOperationErrorCode, Dml::kFailureCode));
        // Stamping comes before the triggers, so they never ran.
        EXPECT_EQ(0, setup.triggers.processed);
        EXPECT_TRUE(StoredIds(setup.memory).empty());
    }

    // Storages that count the snapshot readers they made and that still live.
    class CountingStorageProvider : public Dml::StorageProvider
    {
    public:
        // Keeps a reference only, so the inner provider must outlive this one.
        explicit CountingStorageProvider(Dml::StorageProvider& inner) : m_inner(inner) {}

        std::auto_ptr<Dml::Storage> CreateStorage(Dml::CommitHandler& handler) override
        {
            // The storage gets a reference to the counter, and so does each reader it makes. This
            // provider must therefore outlive them all.
            return std::auto_ptr<Dml::Storage>(new Storage(m_inner.CreateStorage(handler), live));
        }

        int live = 0;

    private:
        class Reader : public Async::ObjectReader<Dml::Message>
        {
        public:
            Reader(std::auto_ptr<Async::ObjectReader<Dml::Message>> inner, int& live) : m_inner(inner), m_live(live)
            {
                ++m_live;
            }
            // Paired with the constructor, so the counter is the number of readers alive at that
            // moment, not the number ever made.
            ~Reader() override { --m_live; }

            JobPtr Read(Async::ObjectConsumer<Dml::Message>& consumer, Async::ActionHandler& handler) override
            {
                return m_inner->Read(consumer, handler);
            }

        private:
            // A const auto_ptr cannot give its object away, so the wrapped reader lives exactly as
            // long as this wrapper.
            const std::auto_ptr<Async::ObjectReader<Dml::Message>> m_inner;
            int& m_live;
        };

        class Storage : public Dml::Storage
        {
        public:
            Storage(std::auto_ptr<Dml::Storage> inner, int& live) : m_inner(inner), m_live(live) {}

            std::auto_ptr<Async::ObjectReader<Dml::Message>> CreateReader(
                const Dml::ReportSpecification& specification) override
            {
                // The one call that is not simply passed on: the real reader is wrapped so that
                // its lifetime is counted.
                return std::auto_ptr<Async::ObjectReader<Dml::Message>>(
                    new Reader(m_inner->CreateReader(specification), m_live));
            }
            JobPtr Register(const Por::View::Unit& object, Async::ActionHandler& handler) override
            {
                return m_inner->Register(object, handler);
            }
            JobPtr Update(
                const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override
            {
                return m_inner->Update(key, patch, handler);
            }
            JobPtr Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override
            {
                return m_inner->Unregister(key, handler);
            }

        private:
            const std::auto_ptr<Dml::Storage> m_inner;
            int& m_live;
        };

        Dml::StorageProvider& m_inner;
    };

    // A snapshot reader the view leaves in the pointer is gone before the
    // next step; one the view takes lives as long as the view keeps it.
    TEST(DataGatewayTest, SnapshotReaderLeftByTheViewIsDestroyed)
    {
        for (const bool leave : {true, false})
        {
            SCOPED_TRACE(leave ? "left" : "taken");
            GatewaySetup setup;
            ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
            CountingStorageProvider counting(setup.provider);
            // A second gateway over the same store, so that only readers made for this one are
            // counted. Object 1, registered through the first gateway, is in its snapshot.
            const std::auto_ptr<Dml::DataGateway> gateway =
                Dml::CreateDataGateway(*setup.memory.patterns, counting, setup.triggers, setup.timestamp);
            ViewRecord record;
            record.leaveStatic = leave;
            // Starts at a value that neither case expects, so the check also fails if the hook
            // never runs.
            int liveAtDynamic = -1;
            // Taken at the start of SetDynamicContent. A reader the view left behind must be gone
            // by then, not just by the end of the attach.
            record.onDynamic = [&] { liveAtDynamic = counting.live; };
            ASSERT_TRUE(Attach(*gateway, record).IsEmpty());
            EXPECT_EQ("->1.10;", Describe(record.snapshot.messages));
            EXPECT_EQ(leave ? 0 : 1, liveAtDynamic);
            EXPECT_EQ(leave ? 0 : 1, counting.live);
            // Ends the life of a reader the view took. In the other case the pointer is already
            // null and this does nothing.
            record.staticReader.reset();
            EXPECT_EQ(0, counting.live);
        }
    }

    TEST(DataGatewayTest, ViewOnASelectionSeesOnlyItsObjects)
    {
        GatewaySetup setup;
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record, Comp(Prop("score", Val(20)))).IsEmpty());
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        ASSERT_TRUE(setup.Register(2, 20).IsEmpty());
        // The registration of object 1 with score 10 is committed but never queued for this view.
        EXPECT_EQ("->2.20;", Changes(record));
    }
}

namespace
{
    using namespace GatewaySamples;

    // A caller that lets go of a modification waiting for the commit
    // gateway cancels it: the request is withdrawn, the modification never
    // runs, and the caller hears the cancel at once.
    TEST(DataGatewayTest, AModificationDroppedWhileItWaitsForTheGatewayIsCancelled)
    {
        GatewaySetup setup;
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        TestSupport::RecordingHandler handlers[3];
        ViewRecord record;
        record.onStatic = [&] {
            // These units belong to the hook and go when it returns. That is possible only because
            // the three modifications are withdrawn before then.
            UnitPtr object = Object(2, 0, 20);
            UnitPtr key = Key(1);
            UnitPtr patch = Patch(1, 10, 11);
            // The returned handle is dropped at once, while the view still holds the gateway, so
            // the request is withdrawn before it gets its turn. The next two lines do the same for
            // an update and a removal.
            setup.gateway->Register(*object, handlers[0]).reset();
            setup.gateway->Update(*key, *patch, handlers[1]).reset();
            setup.gateway->Unregister(*key, handlers[2]).reset();
        };
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());
        for (const TestSupport::RecordingHandler& handler : handlers)
        {
            EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(TestSupport::GatewayJobRecord(), Async::kCancelledCode));
            // Exactly one call: the release of the gateway later in the attach must not complete
            // the handler a second time.
            EXPECT_EQ(handler.GetCount(), 1);
        }
        EXPECT_EQ("waiting", Changes(record));
        // Object 1 is still there and object 2 is not, so neither the removal nor the registration
        // ran.
        EXPECT_EQ(std::vector<std::uint32_t>({1}), StoredIds(setup.memory));
        // The withdrawn requests no longer stand in the way of a new one.
        EXPECT_TRUE(setup.Register(3, 30).IsEmpty());
    }
}
