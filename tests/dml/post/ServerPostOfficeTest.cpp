/*
 * Runs a post office against a small set-up whose objects have an id and a score, and compares
 * what readers are given with short texts such as "~1.10>1.11;+2.20;-1.11;", so content, order and
 * number of deliveries are checked together. Changes go in through `setup`; snapshots come out of
 * Report and Subscribe, and later changes out of a subscription's Read. The set-up's disposer
 * records the views and hands them to the tests that dispose them. A read with nothing queued
 * stays waiting, and its job has to be held for as long as it should wait, because dropping the
 * job cancels it.
 */
#include "dml/post/DataGatewaySamples.h"

#include "dml/store/Errors.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"
#include "support/TraceCapture.h"
#include "por/ModuleError.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace GatewaySamples;

namespace
{
    // A read refused at once, or ended by a cancel, carries the owner record
    // of its one-step job.
    testing::Matcher<const Common::Error&> ReadJobRecord()
    {
        // The same record comes first in the chain in both cases; the code after it tells them
        // apart, kLogicErrorCode for a refused read and kCancelledCode for a cancelled one.
        return TestSupport::DescriptionIs(0xE99C72EEF836F2D4ULL, Common::Msg::DmlServerViewPendingReadJob);
    }

    TEST(ServerPostOfficeTest, ReportDeliversTheStoredObjectsAndFreesTheGateway)
    {
        PostOfficeSetup setup;
        ReportText empty;
        // An empty store makes a report succeed without reading any object; it is not an error.
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return setup.office.Report(FullSpec(), empty, h); }).IsEmpty());
        EXPECT_EQ("", empty.text);

        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        ASSERT_TRUE(setup.Register(2, 20).IsEmpty());
        ReportText report;
        EXPECT_TRUE(
            Done([&](Async::ActionHandler& h) { return setup.office.Report(FullSpec(), report, h); }).IsEmpty());
        // In the store's own order.
        EXPECT_THAT(report.text, testing::AnyOf("1.10;2.20;", "2.20;1.10;"));
        // A commit needs the gateway the report used, so this registration succeeds only if the
        // finished report let it go. The zero below shows that a report, unlike a subscription,
        // leaves no view with the disposer.
        EXPECT_TRUE(setup.Register(3, 30).IsEmpty());
        EXPECT_EQ(0, setup.disposer.Added());
    }

    // The snapshot and the changes must meet without gap or overlap: object 1 is in the snapshot,
    // so no "+1.10;" may turn up among the changes.
    TEST(ServerPostOfficeTest, SubscriptionGetsTheSnapshotThenEveryLaterChangeOnce)
    {
        PostOfficeSetup setup;
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot).IsEmpty());
        ASSERT_TRUE(subscription.get());
        EXPECT_EQ("1.10;", snapshot.text);
        EXPECT_EQ(1U, setup.disposer.Listed().size());

        // No read is waiting, so these three commits queue up and a single read takes them all in
        // commit order. The update gives "~1.10>1.11;", the registration "+2.20;", and the removal
        // "-1.11;", with the score the object had last rather than the one in the snapshot.
        ASSERT_TRUE(setup.Update(1, 10, 11).IsEmpty());
        ASSERT_TRUE(setup.Register(2, 20).IsEmpty());
        ASSERT_TRUE(setup.Unregister(1).IsEmpty());
        ChangeText changes;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }).IsEmpty());
        EXPECT_EQ("~1.10>1.11;+2.20;-1.11;", changes.text);
    }

    TEST(ServerPostOfficeTest, WaitingReadGetsTheNextChangeAloneDuringItsDelivery)
    {
        PostOfficeSetup setup;
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot).IsEmpty());
        ChangeText changes;
        TestSupport::RecordingHandler read;
        // Nothing is queued yet, so the read waits. `job` is kept to the end of the test to keep
        // it alive.
        const JobPtr job = subscription->Read(changes, read);
        EXPECT_FALSE(read.IsCompleted());
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        // Checked straight after Register returns: the waiting read is completed within the commit
        // itself, not at some later step.
        EXPECT_EQ(1, read.GetCount());
        EXPECT_TRUE(read.GetResult().IsEmpty());
        // The first change used up the waiting read, so this one is queued and `changes` stays as
        // it was until the next Read. The reader appends, which is why the last text holds both
        // items.
        ASSERT_TRUE(setup.Register(2, 20).IsEmpty());
        EXPECT_EQ("+1.10;", changes.text);
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }).IsEmpty());
        EXPECT_EQ("+1.10;+2.20;", changes.text);
    }

    TEST(ServerPostOfficeTest, ObjectMovingOutOfAndBackIntoTheSelection)
    {
        PostOfficeSetup setup;
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        // Only objects with score 10 are selected. Registering with 10 gives "+1.10;". The update
        // to 11 takes the object out and is heard as "-1.10;", with the last score the subscriber
        // knew, not as a change to 11. The update back to 10 is heard as a new appearance.
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot, FullSpec(Comp(Prop("score", Val(10))))).IsEmpty());
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        ASSERT_TRUE(setup.Update(1, 10, 11).IsEmpty());
        ASSERT_TRUE(setup.Update(1, 11, 10).IsEmpty());
        ChangeText changes;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }).IsEmpty());
        EXPECT_EQ("+1.10;-1.10;+1.10;", changes.text);
    }

    TEST(ServerPostOfficeTest, NewSubscriptionReplacesTheOneInTheHolder)
    {
        PostOfficeSetup setup;
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot).IsEmpty());
        // The holder still owns the first subscription here. Success replaces it, which destroys
        // the old view: two were added in all, but one remains listed.
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot).IsEmpty());
        EXPECT_EQ(2, setup.disposer.Added());
        EXPECT_EQ(1U, setup.disposer.Listed().size());
        subscription.reset();
        EXPECT_TRUE(setup.disposer.Listed().empty());
    }

    TEST(ServerPostOfficeTest, DisposeCancelsAWaitingReadAndRefusesLaterReads)
    {
        PostOfficeSetup setup;
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot).IsEmpty());
        // This pointer does not own the view; it may be used only until `subscription` is reset
        // below.
        Dml::Disposable* const view = setup.disposer.TakeAll().at(0);

        ChangeText changes;
        // Both handlers write to one log, so that the order of the two completions can be checked
        // and not just their results.
        TestSupport::EventLog log;
        TestSupport::LoggingHandler read(log, "read");
        const JobPtr job = subscription->Read(changes, read);
        TestSupport::LoggingHandler disposed(log, "dispose");
        const JobPtr disposeJob = view->Dispose(disposed);
        // The cancelled read has to be heard first: a dispose may complete only when no read can
        // touch its reader any more.
        EXPECT_EQ((std::vector<std::string>{"read=0xF90004>cancelled", "dispose=ok"}), log.Take());

        const Common::Error refused = Done([&](Async::ActionHandler& h) { return subscription->Read(changes, h); });
        EXPECT_THAT(refused,
            TestSupport::ChainIs(TestSupport::ErrorIs(Dml::kDisposedObjectCode,
                TestSupport::LineTagIs(0xE99C72EEF836F2FDULL),
                TestSupport::CatalogueMessageIs(Common::Msg::DmlDisposedObject), TestSupport::TraceLevelRecordIs(1))));
        // A commit after the dispose still succeeds, and neither the cancelled read nor the
        // refused one brings its change to `changes`.
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        EXPECT_EQ("", changes.text);
        // Destroying a disposed view still tells the manager, which may be
        // in the middle of that dispose.
        const int removed = setup.disposer.Removed();
        subscription.reset();
        EXPECT_EQ(removed + 1, setup.disposer.Removed());
    }

    TEST(ServerPostOfficeTest, DisposeFromInsideAWaitingReadsDeliveryCompletesAfterTheRead)
    {
        PostOfficeSetup setup;
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot).IsEmpty());
        Dml::Disposable* const view = setup.disposer.TakeAll().at(0);

        TestSupport::EventLog log;
        TestSupport::LoggingHandler disposed(log, "dispose");
        JobPtr disposeJob;
        // Runs a hook from inside the delivery of a change. A local class cannot use the local
        // variables around it, so the dispose is put into `onAppeared` afterwards, by a lambda
        // that captures them.
        struct DisposingReader : ChangeText
        {
            void Appeared(const Por::View::Unit& object) override
            {
                // The change is noted before the hook runs, so the dispose arrives when the reader
                // already has its object but the read has not yet completed.
                ChangeText::Appeared(object);
                onAppeared();
            }
            std::function<void()> onAppeared;
        } changes;
        // The read is being handed its change when the dispose cancels it.
        changes.onAppeared = [&] { disposeJob = view->Dispose(disposed); };
        TestSupport::LoggingHandler read(log, "read");
        const JobPtr job = subscription->Read(changes, read);
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        // Although its change was handed over, the read ends as cancelled, and the dispose
        // completes after it even when called from within that delivery. The commit that set this
        // off succeeds all the same.
        EXPECT_EQ((std::vector<std::string>{"read=0xF90004>cancelled", "dispose=ok"}), log.Take());
    }

    TEST(ServerPostOfficeTest, RefusedSecondReadDoesNotHideTheWaitingOneFromDispose)
    {
        PostOfficeSetup setup;
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot).IsEmpty());
        ChangeText changes;
        TestSupport::RecordingHandler first;
        const JobPtr firstJob = subscription->Read(changes, first);
        TestSupport::RecordingHandler second;
        // One read may wait at a time. The second is refused at once with a logic error, and the
        // first goes on waiting.
        const JobPtr secondJob = subscription->Read(changes, second);
        EXPECT_THAT(second.GetResult(), TestSupport::ChainIs(ReadJobRecord(), Async::kLogicErrorCode));
        EXPECT_FALSE(first.IsCompleted());

        TestSupport::RecordingHandler disposed;
        const JobPtr disposeJob = setup.disposer.TakeAll().at(0)->Dispose(disposed);
        // The dispose has to find the first read. Had the refused one taken its place in the
        // view's bookkeeping, `first` would never hear the cancel.
        EXPECT_THAT(first.GetResult(), TestSupport::ChainIs(ReadJobRecord(), Async::kCancelledCode));
        EXPECT_TRUE(disposed.IsCompleted());
    }

    // A read over inside the call needs no handle; the views's bookkeeping
    // of the waiting read stays right around it.
    TEST(ServerPostOfficeTest, AReadOverInsideTheCallHandsOutNoJob)
    {
        PostOfficeSetup setup;
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot).IsEmpty());
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        ChangeText changes;
        TestSupport::RecordingHandler backlog;
        // The change is already queued, so the handler is called before Read returns and the
        // returned job is empty.
        EXPECT_FALSE(subscription->Read(changes, backlog));
        EXPECT_EQ(1, backlog.GetCount());
        EXPECT_TRUE(backlog.GetResult().IsEmpty());
        EXPECT_EQ("+1.10;", changes.text);

        // Waiting, then served while its handle is held; then one more read
        // over at once: a dispose has nothing to wait for.
        TestSupport::RecordingHandler waiting;
        const JobPtr waitingJob = subscription->Read(changes, waiting);
        ASSERT_TRUE(waitingJob);
        ASSERT_TRUE(setup.Register(2, 20).IsEmpty());
        EXPECT_EQ(1, waiting.GetCount());
        // Object 2 completed the waiting read, so object 3 is queued and the next read is over
        // inside its call, even though `waitingJob` is still held.
        ASSERT_TRUE(setup.Register(3, 30).IsEmpty());
        TestSupport::RecordingHandler again;
        EXPECT_FALSE(subscription->Read(changes, again));
        EXPECT_EQ("+1.10;+2.20;+3.30;", changes.text);

        // A waiting read after them is the one a dispose cancels.
        TestSupport::RecordingHandler last;
        const JobPtr lastJob = subscription->Read(changes, last);
        ASSERT_TRUE(lastJob);
        TestSupport::RecordingHandler disposed;
        const JobPtr disposeJob = setup.disposer.TakeAll().at(0)->Dispose(disposed);
        EXPECT_THAT(last.GetResult(), TestSupport::ChainIs(ReadJobRecord(), Async::kCancelledCode));
        EXPECT_EQ(1, disposed.GetCount());
        EXPECT_TRUE(disposed.GetResult().IsEmpty());
        // The finished reads keep a count of one: the dispose must not complete their handlers a
        // second time.
        EXPECT_EQ(1, waiting.GetCount());
        EXPECT_EQ(1, again.GetCount());
    }

    TEST(ServerPostOfficeTest, DisposeWithNoReadWaitingCompletesAtOnce)
    {
        PostOfficeSetup setup;
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot).IsEmpty());
        TestSupport::RecordingHandler disposed;
        const JobPtr disposeJob = setup.disposer.TakeAll().at(0)->Dispose(disposed);
        // With no read to cancel, the dispose completes inside the call, and exactly once.
        EXPECT_EQ(1, disposed.GetCount());
        EXPECT_TRUE(disposed.GetResult().IsEmpty());
    }

    TEST(ServerPostOfficeTest, DroppedReadHandleIsCancelledBeforeTheNextChange)
    {
        PostOfficeSetup setup;
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot).IsEmpty());
        TestSupport::RecordingHandler read;
        {
            ChangeText changes;
            JobPtr job = subscription->Read(changes, read);
            // Dropping the job cancels the read while `changes` still exists; the reader goes at
            // the end of this block, whereas the handler outlives it.
            job.reset();
        }
        EXPECT_THAT(read.GetResult(), TestSupport::ChainIs(ReadJobRecord(), Async::kCancelledCode));
        // Under the address sanitizer: nothing reaches the gone endpoint.
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        // The change committed in between was not lost with the cancelled read: it was queued, and
        // the next read gets it.
        ChangeText later;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return subscription->Read(later, h); }).IsEmpty());
        EXPECT_EQ("+1.10;", later.text);
    }

    TEST(ServerPostOfficeTest, DestroyedViewCancelsItsWaitingRead)
    {
        PostOfficeSetup setup;
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        ASSERT_TRUE(setup.Subscribe(subscription, snapshot).IsEmpty());
        ChangeText changes;
        TestSupport::RecordingHandler read;
        const JobPtr job = subscription->Read(changes, read);
        // The job is still held here, so it is the end of the view, not of the handle, that
        // cancels the read, once.
        subscription.reset();
        EXPECT_EQ(1, read.GetCount());
        EXPECT_THAT(read.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
        EXPECT_TRUE(setup.disposer.Listed().empty());
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        EXPECT_EQ("", changes.text);
    }

    TEST(ServerPostOfficeTest, FailedSnapshotReadHandsOutNothingAndFreesTheGateway)
    {
        PostOfficeSetup setup;
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText first;
        ASSERT_TRUE(setup.Subscribe(subscription, first).IsEmpty());
        Dml::Subscription* const held = subscription.get();

        // A sorting item has to be a composite; a plain string here makes the snapshot read fail
        // with kSortingItemsNotCompositeCode beneath the general operation error.
        const Dml::ViewSpec badSorting(Share(Comp()), Share(Comp(Prop("SortingOptions", Arr(Str(u"x"))))));
        ReportText snapshot;
        const Common::Error failed = setup.Subscribe(subscription, snapshot, badSorting);
        EXPECT_THAT(failed, TestSupport::ChainIs(Async::kOperationErrorCode, Dml::kSortingItemsNotCompositeCode));
        // The holder is changed only on success, so the earlier subscription stays in place, and
        // it is the one view still listed.
        EXPECT_EQ(held, subscription.get());
        EXPECT_EQ("", snapshot.text);
        EXPECT_EQ(1U, setup.disposer.Listed().size());
        // This commit would not get through if the failed Subscribe had kept the gateway.
        EXPECT_TRUE(setup.Register(2, 20).IsEmpty());
    }

    // The caller still holds the failed Report's job: the commit gateway is
    // free all the same, so a Subscribe and a modification go ahead.
    TEST(ServerPostOfficeTest, FailedReportWhoseJobIsStillHeldLetsTheGatewayGo)
    {
        PostOfficeSetup setup;
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        const Dml::ViewSpec unknownOperator(Share(With(Comp(), "NoSuchOperator", Nil())), SharedUnit());
        ReportText report;
        TestSupport::RecordingHandler reported;
        // Held on purpose until near the end of the test: completion, not the release of the job,
        // has to free the gateway.
        JobPtr reportJob = setup.office.Report(unknownOperator, report, reported);
        ASSERT_TRUE(reported.IsCompleted());
        EXPECT_THAT(reported.GetResult(), TestSupport::ChainIs(0xF90006U, 0xFA000EU));
        EXPECT_EQ("", report.text);

        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        TestSupport::RecordingHandler subscribed;
        JobPtr subscribeJob = setup.office.Subscribe(FullSpec(), snapshot, subscription, subscribed);
        ASSERT_TRUE(subscribed.IsCompleted());
        EXPECT_TRUE(subscribed.GetResult().IsEmpty());
        EXPECT_EQ("1.10;", snapshot.text);
        EXPECT_TRUE(setup.Register(2, 20).IsEmpty());

        // Letting go of jobs that are long finished must not disturb the gateway either, as the
        // last registration shows.
        subscribeJob.reset();
        reportJob.reset();
        EXPECT_TRUE(setup.Register(3, 30).IsEmpty());
    }

    // A Subscribe let go of while it waits for the commit gateway is
    // cancelled: its handler hears the cancel, its reader nothing, and the
    // gateway goes on to the next request.
    TEST(ServerPostOfficeTest, SubscribeDroppedWhileWaitingForTheGatewayIsCancelled)
    {
        PostOfficeSetup setup;
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        std::auto_ptr<Dml::Subscription> subscription;
        ViewRecord record;
        ReportText snapshot;
        TestSupport::RecordingHandler subscribed;
        // Called while Attach has the gateway busy, so the Subscribe made here can only wait. Its
        // job is local to the lambda and is dropped on return, which is the cancel under test.
        record.onStatic = [&] {
            const JobPtr job = setup.office.Subscribe(FullSpec(), snapshot, subscription, subscribed);
            EXPECT_FALSE(subscribed.IsCompleted());
        };
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());
        EXPECT_THAT(subscribed.GetResult(), TestSupport::ChainIs(std::vector<std::uint32_t>{Async::kCancelledCode}));
        EXPECT_EQ(subscribed.GetCount(), 1);
        EXPECT_EQ("", snapshot.text);
        EXPECT_EQ(nullptr, subscription.get());
        EXPECT_TRUE(setup.Register(2, 20).IsEmpty());
        // The cancelled request never became a view, so nothing was added to the disposer.
        EXPECT_EQ(0, setup.disposer.Added());
    }

    TEST(ServerPostOfficeTest, NotificationOptionThatIsNoBooleanMakesNoView)
    {
        PostOfficeSetup setup;
        // The option is given an unsigned number, 1, which is not taken as true.
        const Dml::ViewSpec spec(Share(Comp()), Share(Comp(Prop("FullObjectNotifications", Val(1U)))));
        std::auto_ptr<Dml::Subscription> subscription;
        ReportText snapshot;
        TestSupport::RecordingHandler handler;
        // The mismatch is thrown out of the call itself instead of being reported through the
        // handler, so `handler` stays uncompleted for both calls.
        EXPECT_EQ(Por::kTypeMismatchCode,
            TestSupport::CodeOf([&] { setup.office.Subscribe(spec, snapshot, subscription, handler); }));
        EXPECT_EQ(Por::kTypeMismatchCode, TestSupport::CodeOf([&] { setup.office.Report(spec, snapshot, handler); }));
        EXPECT_FALSE(handler.IsCompleted());
        EXPECT_EQ(nullptr, subscription.get());
        EXPECT_EQ(0, setup.disposer.Added());
    }

    TEST(ServerPostOfficeTest, ReaderFailureIsTracedAndTheRestStillDelivered)
    {
        PostOfficeSetup setup;
        ASSERT_TRUE(setup.Register(1, 10).IsEmpty());
        ASSERT_TRUE(setup.Register(2, 20).IsEmpty());
        struct FailingFirst : ReportText
        {
            void Read(const Por::View::Unit& object) override
            {
                // Throws before the base class notes the object, so the first one is missing from
                // `text` while `calls` still counts it.
                if (++calls == 1)
                    throw Common::Error(0x77ULL, 0xFC7777);
                ReportText::Read(object);
            }
            int calls = 0;
        } reader;
        // Has to be in place before the report runs, since the reader's error shows up only as a
        // trace and the report itself succeeds.
        TestSupport::TraceCapture traces(true);
        EXPECT_TRUE(
            Done([&](Async::ActionHandler& h) { return setup.office.Report(FullSpec(), reader, h); }).IsEmpty());
        EXPECT_EQ(2, reader.calls);
        // The store's order is not fixed, so the one object left in the text may be either:
        // "2.20;" if object 1 came first, "1.10;" if object 2 did.
        EXPECT_THAT(reader.text, testing::AnyOf("1.10;", "2.20;"));
        const std::vector<TestSupport::CapturedTrace> traced = traces.Take();
        EXPECT_TRUE(std::any_of(traced.begin(), traced.end(), [](const TestSupport::CapturedTrace& t) {
            return t.level == 4 && t.error.GetCode() == Dml::kSubscriptionUpdateErrorCode;
        }));
    }
}
