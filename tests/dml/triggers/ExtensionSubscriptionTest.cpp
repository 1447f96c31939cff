/*
 * Tests extension subscriptions from the client's side: objects are stored, changed and removed
 * through a stack of layers, reads are started on the subscription, and a client view applies the
 * calls it gets and is compared with the expected results. Events gather between reads, so many
 * tests turn on whether an action comes before or after a read is started. The parameterised tests
 * run over each listed kind of stack, and the last test feeds a subscription by hand without
 * starting it.
 */
#include "dml/triggers/ResolverSamples.h"

#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"
#include "dml/store/ObjectIdentity.h"
#include "dml/store/QueryOptions.h"
#include "dml/triggers/ExtensionSubscription.h"
#include "por/TypedAccess.h"
#include "por/ops/UnitMerge.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

using namespace ResolverSamples;

namespace
{
    UnitPtr WithCount(UnitPtr object, std::uint64_t count)
    {
        // The cast names the type because std::uint64_t is unsigned long on some platforms, a
        // different type from unsigned long long even where the size is the same.
        UnitPtr value = Val(static_cast<unsigned long long>(count));
        Por::Util::AddProperty(*object, "tasks", value, Factory());
        return object;
    }

    // The client's picture of a subscription: results by key, kept current
    // by the calls it gets.
    class ClientView : public RecordingSubscriptionReader
    {
    public:
        // Adds the objects of the first snapshot to the results. They do not show up in calls, so
        // Apply never reports them.
        void Take(const std::vector<SharedUnit>& snapshot)
        {
            for (const SharedUnit& object : snapshot)
                results.push_back(object);
        }

        // Applies the calls since the last time and returns their kinds.
        std::string Apply()
        {
            std::string kinds;
            // Starts where the last Apply stopped, so each call is applied once and in order. Two
            // calls since then give a text such as "Disappeared;Appeared;".
            for (; m_applied < calls.size(); ++m_applied)
            {
                const Call& call = calls[m_applied];
                kinds += call.kind + ";";
                if (call.kind == "Appeared")
                    results.push_back(Unstamped(*call.first));
                else if (call.kind == "Disappeared")
                    results.erase(Find(*call.first));
                else
                {
                    // A diff fits only the result it was made from, which is why a skipped or
                    // repeated call would spoil the picture. The outcome replaces the entry in the
                    // list, and a pointer got from Get before still shows the old unit.
                    std::vector<SharedUnit>::iterator found = Find(*call.first);
                    *found = Unstamped(*Por::Util::ApplyDiff(**found, *call.second, Factory()));
                }
            }
            return kinds;
        }

        // Returns an empty pointer if no result has the id, which the tests use to check that a
        // parent is gone.
        SharedUnit Get(const Common::WString& id) const
        {
            for (const SharedUnit& result : results)
                if (Por::Util::GetUnitValue<Common::WString>(Por::Util::GetUnitByTraitPath(u".ID", *result)) == id)
                    return result;
            return SharedUnit();
        }

        std::vector<SharedUnit> results;

    private:
        std::vector<SharedUnit>::iterator Find(const Por::View::Unit& key)
        {
            // Compares whole key objects, not ID texts. The key from a call goes through Unstamped
            // first, as the results did when Apply stored them.
            for (std::vector<SharedUnit>::iterator result = results.begin(); result != results.end(); ++result)
                if (Same(&Dml::GetKeyObject(**result), Unstamped(key).get()))
                    return result;
            ADD_FAILURE() << "no result for key " << Text(&key);
            return results.end();
        }

        // Index of the first call not yet applied.
        std::size_t m_applied = 0;
    };

    // Teams g1 (two tasks) and g2 (none), subscribed with their counts.
    struct CountedTeams : ResolverStack
    {
        explicit CountedTeams(StackKind kind, SharedUnit options = SharedUnit()) : ResolverStack(kind)
        {
            // Everything is stored before the subscribe, so the counts arrive with the snapshot, 2
            // for g1 and 0 for g2, and the client has no calls yet when a test begins.
            EXPECT_TRUE(Store(Team(u"g1", u"Red")).IsEmpty());
            EXPECT_TRUE(Store(Team(u"g2", u"Blue")).IsEmpty());
            EXPECT_TRUE(Store(Task(u"t1", u"p1", u"g1")).IsEmpty());
            EXPECT_TRUE(Store(Task(u"t2", u"p1", u"g1")).IsEmpty());
            Collected snapshot;
            EXPECT_TRUE(SubscribeTo(TeamsWithTaskCounts(), snapshot, subscription, options).IsEmpty());
            client.Take(snapshot.objects);
        }

        // Declared before the subscription and so destroyed after it: the subscription ends while
        // the client is still there.
        ClientView client;
        std::auto_ptr<Dml::Subscription> subscription;
    };

    // Notes whether the holder is filled at the very moment of completion. A look after Subscribe
    // has returned could not tell which of the two came first.
    class HolderAtCompletion : public Async::ActionHandler
    {
    public:
        explicit HolderAtCompletion(std::auto_ptr<Dml::Subscription>& holder) : m_holder(holder) {}
        void Complete(const Common::Error& result) override
        {
            ++count;
            filled = m_holder.get() != nullptr;
            this->result = result;
        }
        int count = 0;
        bool filled = false;
        Common::Error result;

    private:
        // A reference to the test's own pointer, so that Complete sees its current state; the
        // pointer must outlive this handler.
        std::auto_ptr<Dml::Subscription>& m_holder;
    };

    class ExtensionSubscriptionTest : public OverStacks
    {
    };

    TEST_P(ExtensionSubscriptionTest, HolderIsFilledBeforeTheSubscribeCompletes)
    {
        ResolverStack stack(GetParam());
        ASSERT_TRUE(stack.Store(Team(u"g1", u"Red")).IsEmpty());
        std::auto_ptr<Dml::Subscription> holder;
        HolderAtCompletion handler(holder);
        Collected snapshot;
        const Dml::ViewSpec spec(Share(TeamsWithTaskCounts()), SharedUnit());
        stack.top->Subscribe(spec, snapshot, holder, handler);
        // Subscribe has completed by the time it returns, and a count of exactly one also rules
        // out a second completion.
        EXPECT_EQ(1, handler.count);
        EXPECT_TRUE(handler.result.IsEmpty());
        EXPECT_TRUE(handler.filled);
        // What the client holds is an adaptor, not the extension subscription itself.
        EXPECT_TRUE(dynamic_cast<Dml::SharedSubscriptionAdaptor*>(holder.get()));
        ASSERT_EQ(1U, snapshot.objects.size());
        // A team without tasks gets a count of 0, not a missing property.
        EXPECT_UNIT(WithCount(Team(u"g1", u"Red"), 0).get(), snapshot.objects[0].get());
    }

    // Takes one subscription through a fixed course in which each block builds on the one before:
    // t4 needs the g3 stored earlier, and the two results at the end are g1, g2 and g3 less the
    // removed g2. The options are passed in so that the same course can show that they make no
    // difference.
    void FollowsAppearedChangedAndDisappeared(StackKind kind, SharedUnit options)
    {
        CountedTeams teams(kind, options);
        ASSERT_EQ(2U, teams.client.results.size());
        EXPECT_UNIT(WithCount(Team(u"g1", u"Red"), 2).get(), teams.client.Get(u"g1").get());

        {
            // Nothing has happened: the read waits for the next change.
            ClientRead read(*teams.subscription, teams.client);
            EXPECT_FALSE(read.handler.IsCompleted());
            // The read was already waiting, so this store alone must complete it before Store
            // returns.
            ASSERT_TRUE(teams.Store(Task(u"t3", u"p1", u"g2")).IsEmpty());
            ASSERT_TRUE(read.handler.IsCompleted());
            EXPECT_TRUE(read.handler.GetResult().IsEmpty());
            EXPECT_EQ("Changed;", teams.client.Apply());
            EXPECT_UNIT(WithCount(Team(u"g2", u"Blue"), 1).get(), teams.client.Get(u"g2").get());
        }
        {
            // A new parent comes with its branch's value as its subscribe
            // found it; later counts follow as changes.
            ASSERT_TRUE(teams.Store(Team(u"g3", u"Green")).IsEmpty());
            // From here on the event comes before the read, which finds it ready and completes at
            // once.
            ClientRead read(*teams.subscription, teams.client);
            ASSERT_TRUE(read.handler.IsCompleted());
            EXPECT_EQ("Appeared;", teams.client.Apply());
            EXPECT_UNIT(WithCount(Team(u"g3", u"Green"), 0).get(), teams.client.Get(u"g3").get());
        }
        {
            ASSERT_TRUE(teams.Store(Task(u"t4", u"p1", u"g3")).IsEmpty());
            ClientRead read(*teams.subscription, teams.client);
            ASSERT_TRUE(read.handler.IsCompleted());
            EXPECT_EQ("Changed;", teams.client.Apply());
            EXPECT_UNIT(WithCount(Team(u"g3", u"Green"), 1).get(), teams.client.Get(u"g3").get());
        }
        {
            // A change of the parent itself.
            ASSERT_TRUE(teams.Change(KeyOf(u"g1"), Team(u"g1", u"Red"), Team(u"g1", u"Crimson")).IsEmpty());
            ClientRead read(*teams.subscription, teams.client);
            ASSERT_TRUE(read.handler.IsCompleted());
            EXPECT_EQ("Changed;", teams.client.Apply());
            // Only the name changes. The count of 2 is kept, as the tasks still refer to g1.
            EXPECT_UNIT(WithCount(Team(u"g1", u"Crimson"), 2).get(), teams.client.Get(u"g1").get());
        }
        {
            ASSERT_TRUE(teams.Remove(KeyOf(u"g2")).IsEmpty());
            ClientRead read(*teams.subscription, teams.client);
            ASSERT_TRUE(read.handler.IsCompleted());
            EXPECT_EQ("Disappeared;", teams.client.Apply());
            EXPECT_FALSE(teams.client.Get(u"g2"));
            EXPECT_EQ(2U, teams.client.results.size());
        }
    }

    TEST_P(ExtensionSubscriptionTest, ReadsDeliverAppearedChangedAndDisappearedResults)
    {
        FollowsAppearedChangedAndDisappeared(GetParam(), SharedUnit());
    }

    // The extension's own requests go without the option: it needs key
    // objects and packed diffs from them, and the client gets those too.
    TEST_P(ExtensionSubscriptionTest, FullObjectNotificationsChangeNothingForTheExtension)
    {
        FollowsAppearedChangedAndDisappeared(GetParam(), FullObjects());
    }

    TEST_P(ExtensionSubscriptionTest, FullObjectNotificationsAreNotAskedOfTheLayersBelow)
    {
        CountedTeams teams(GetParam(), FullObjects());
        // The client asked for full objects, yet each recorded request must carry options with
        // that setting off. The options pointer is asserted first because the next check
        // dereferences it.
        for (const RecordingOffice::Call& call : teams.recording.calls)
        {
            ASSERT_TRUE(call.specification.options);
            EXPECT_FALSE(Dml::Query::GetFullObjectNotifications(*call.specification.options)) << call.kind;
        }
        // The exact number also keeps the loop above from passing on an empty list.
        EXPECT_EQ(3U, teams.recording.calls.size());
    }

    TEST_P(ExtensionSubscriptionTest, ParentThatLeavesAndComesBackIsToldGoneFirst)
    {
        CountedTeams teams(GetParam());
        ASSERT_TRUE(teams.Remove(KeyOf(u"g2")).IsEmpty());
        ASSERT_TRUE(teams.Store(Team(u"g2", u"Blue")).IsEmpty());
        ClientRead read(*teams.subscription, teams.client);
        ASSERT_TRUE(read.handler.IsCompleted());
        // The new g2 equals the old one, but the pair is neither dropped nor merged into a change.
        // The order matters to the client: told the other way round, it would hold two results
        // with one key for a while.
        EXPECT_EQ("Disappeared;Appeared;", teams.client.Apply());
        EXPECT_UNIT(WithCount(Team(u"g2", u"Blue"), 0).get(), teams.client.Get(u"g2").get());
    }

    TEST_P(ExtensionSubscriptionTest, ParentThatComesAndGoesBetweenReadsIsNotDelivered)
    {
        CountedTeams teams(GetParam());
        ASSERT_TRUE(teams.Store(Team(u"g3", u"Green")).IsEmpty());
        ASSERT_TRUE(teams.Remove(KeyOf(u"g3")).IsEmpty());
        // Gives the read something to complete with, so that the kinds can show that nothing about
        // g3 comes along.
        ASSERT_TRUE(teams.Store(Task(u"t3", u"p1", u"g1")).IsEmpty());
        ClientRead read(*teams.subscription, teams.client);
        ASSERT_TRUE(read.handler.IsCompleted());
        // Only the count of g1; g3 was never seen.
        EXPECT_EQ("Changed;", teams.client.Apply());
    }

    TEST_P(ExtensionSubscriptionTest, UnresolvedStrictReferenceAppearsOnceItsObjectIsStored)
    {
        ResolverStack stack(GetParam());
        ASSERT_TRUE(stack.Store(Task(u"t1", u"p1", u"g1")).IsEmpty());
        Collected snapshot;
        std::auto_ptr<Dml::Subscription> subscription;
        ASSERT_TRUE(stack.SubscribeTo(TasksWithOwners(true), snapshot, subscription).IsEmpty());
        // Person p1 is not stored and the reference is strict, so the task is held back instead of
        // being delivered with an open reference.
        EXPECT_TRUE(snapshot.objects.empty());

        ClientView client;
        // Storing the owner makes the task valid. It comes as Appeared and not as Changed because
        // the client has never been told of it.
        ASSERT_TRUE(stack.Store(Person(u"p1", u"Ann")).IsEmpty());
        ClientRead read(*subscription, client);
        ASSERT_TRUE(read.handler.IsCompleted());
        EXPECT_EQ("Appeared;", client.Apply());
        UnitPtr expected = Task(u"t1", u"p1", u"g1");
        // The expected result has the whole person where the stored task had its own Owner value,
        // so the old property is taken out before the new one goes in.
        Por::Util::DeleteProperty(*expected, "Owner");
        UnitPtr owner = Person(u"p1", u"Ann");
        Por::Util::AddProperty(*expected, "Owner", owner, Factory());
        EXPECT_UNIT(expected.get(), client.Get(u"t1").get());
    }

    TEST_P(ExtensionSubscriptionTest, DestroyingTheAdaptorStopsEverything)
    {
        CountedTeams teams(GetParam());
        ClientView& client = teams.client;
        // Held by pointer and kept to the end of the test, so the handler is still there to be
        // checked after the subscription has gone.
        std::unique_ptr<ClientRead> read(new ClientRead(*teams.subscription, client));
        EXPECT_FALSE(read->handler.IsCompleted());
        // Destroys the subscription while the read is waiting on it; the read's own job handle is
        // left alone.
        teams.subscription.reset();
        // The waiting read ends without reaching the client.
        EXPECT_TRUE(read->handler.WaitForCompletion());
        // The count is checked again after the stores below: none of them may complete the handler
        // a second time.
        EXPECT_EQ(1, read->handler.GetCount());
        // With a live subscription these three would be a changed count, a new parent and a
        // removed one; here none of them may reach the client.
        ASSERT_TRUE(teams.Store(Task(u"t3", u"p1", u"g2")).IsEmpty());
        ASSERT_TRUE(teams.Store(Team(u"g3", u"Green")).IsEmpty());
        ASSERT_TRUE(teams.Remove(KeyOf(u"g1")).IsEmpty());
        EXPECT_TRUE(client.calls.empty());
        EXPECT_EQ(1, read->handler.GetCount());
    }

    TEST_P(ExtensionSubscriptionTest, DroppingAWaitingReadsHandleCancelsIt)
    {
        CountedTeams teams(GetParam());
        {
            ClientRead read(*teams.subscription, teams.client);
            EXPECT_FALSE(read.handler.IsCompleted());
            // Giving up the job handle is itself the cancel, and the handler has completed by the
            // time reset returns.
            read.job.reset();
            ASSERT_TRUE(read.handler.IsCompleted());
            // The hive's wait job that the read runs in names itself above a cancel.
            EXPECT_THAT(read.handler.GetResult(),
                TestSupport::ChainIs(
                    TestSupport::DescriptionIs(0xFC286C8D5EA1BE09ULL, Common::Msg::AsyncActionHiveWaitJob),
                    Async::kCancelledCode));
        }
        // The cancelled read is over, so the change waits in the subscription and is not pushed to
        // the client.
        ASSERT_TRUE(teams.Store(Task(u"t3", u"p1", u"g2")).IsEmpty());
        EXPECT_TRUE(teams.client.calls.empty());
        // The change is still there for the next read.
        ClientRead read(*teams.subscription, teams.client);
        ASSERT_TRUE(read.handler.IsCompleted());
        EXPECT_EQ("Changed;", teams.client.Apply());
    }

    TEST_P(ExtensionSubscriptionTest, ReadBeforeTheStartHasEndedFailsWithoutWaiting)
    {
        ResolverStack stack(GetParam());
        ASSERT_TRUE(stack.Store(Team(u"g1", u"Red")).IsEmpty());
        // The parent request fails below the resolver, after the holder was
        // filled.
        UnitPtr selection = TeamsWithTaskCounts();
        // The unknown operator sits on a property of the parent selection, beside the counting
        // mark, so it is the request for the parents that fails.
        UnitPtr kind = With(Str(u"team"), "NoSuchOperator", Nil());
        Por::Util::AddProperty(*selection, "kind", kind, Factory());
        Collected snapshot;
        std::auto_ptr<Dml::Subscription> subscription;
        EXPECT_THAT(stack.SubscribeTo(selection, snapshot, subscription), TestSupport::ChainIs(0xF90006U, 0xFA000EU));
        // The subscribe failed and still left a subscription behind, so a client can try to read
        // from one that never got started.
        ASSERT_TRUE(subscription.get());

        RecordingSubscriptionReader reader;
        // No events will come, so the read must end with an error at once. A read that waited here
        // would not complete.
        ClientRead read(*subscription, reader);
        ASSERT_TRUE(read.handler.IsCompleted());
        EXPECT_THAT(read.handler.GetResult(),
            TestSupport::ChainIs(TestSupport::ErrorIs(Dml::kFailureCode,
                TestSupport::CatalogueMessageIs(Common::Msg::DmlExtensionSubscriptionNotStarted),
                TestSupport::TraceLevelRecordIs(1))));
        EXPECT_TRUE(reader.calls.empty());
    }

    TEST(ExtensionSubscriptionHoldersTest, HoldersAreKeptInKeyOrderAndASecondAppearanceKeepsTheFirst)
    {
        ResolverStack stack;
        const boost::shared_ptr<const Dml::ExtensionConfig> config(
            new Dml::CounterExtensionConfig(*stack.resolver, Factory()));
        // The list stays empty: this test is about keeping the holders, which needs no branches.
        const boost::shared_ptr<Dml::ExtensionReferences> references(new Dml::ExtensionReferences);
        const Dml::ExtensionRequest request(config, SharedUnit(), references);
        const boost::shared_ptr<Dml::ExtensionSubscription> subscription(
            new Dml::ExtensionSubscription(*stack.resolver, request, Factory()));
        // The events are handed in directly and the subscription is never started, so the holders
        // come from these calls alone.
        subscription->Appeared(*Team(u"g2", u"Blue"));
        subscription->Appeared(*Team(u"g1", u"Red"));
        const boost::shared_ptr<Dml::ChildHolder> first = subscription->FindChildHolder(*KeyOf(u"g1"));
        ASSERT_TRUE(first);
        // Same key, other name: the pointer comparison below shows that the first holder stays and
        // is not replaced by a new one.
        subscription->Appeared(*Team(u"g1", u"Other"));
        EXPECT_EQ(first, subscription->FindChildHolder(*KeyOf(u"g1")));
        EXPECT_FALSE(subscription->FindChildHolder(*KeyOf(u"g3")));

        // Removing hands out the holder that was kept. The second try finds nothing and returns an
        // empty pointer instead of failing.
        EXPECT_EQ(first, subscription->RemoveChildHolder(*KeyOf(u"g1")));
        EXPECT_FALSE(subscription->RemoveChildHolder(*KeyOf(u"g1")));
        // Two teams appeared and g1 was removed again, so only g2 is pending. Taking empties the
        // list, and the next take finds none.
        EXPECT_EQ(1U, subscription->TakePending().size());
        EXPECT_TRUE(subscription->TakePending().empty());
    }

    // Each TEST_P above runs once for each kind listed here, with the kind's name at the end of
    // the test name. The plain TEST before it is not part of this and runs once.
    INSTANTIATE_TEST_SUITE_P(Stacks, ExtensionSubscriptionTest,
        testing::Values(StackKind::ResolverOnly, StackKind::ReadStack),
        [](const testing::TestParamInfo<StackKind>& info) { return Name(info.param); });
}
