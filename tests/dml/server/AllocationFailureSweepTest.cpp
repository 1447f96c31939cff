// Reads, destruction and set-up of the read side with one
// allocation failing, for every allocation they make: each point runs in a
// child process, since a destructor that throws ends the process.
#include "dml/server/CoreSamples.h"

#include "support/AllocationFailure.h"
#include "support/AllocationSweep.h"
#include "support/ErrorCode.h"

#include <gmock/gmock.h>

#include <memory>
#include <set>

using namespace CoreSamples;

namespace
{
    using testing::IsEmpty;

    const Dml::ViewSpec& All()
    {
        static const Dml::ViewSpec all(Share(Comp()), SharedUnit());
        return all;
    }

    // A core with an editor, one object, a post office and two
    // subscriptions, the first with a read waiting and a change queued for
    // the second.
    struct LiveCore
    {
        LiveCore()
        {
            editor = setup.core->CreateObjectEditor();
            EXPECT_TRUE(RegisterObject(*editor, Person(1, 1)).IsEmpty());
            office = setup.core->CreatePostOffice();
            for (std::auto_ptr<Dml::Subscription>* slot : {&first, &second})
            {
                CopyReader snapshot;
                EXPECT_TRUE(Waited([&](Async::ActionHandler& h) {
                    return office->Subscribe(All(), snapshot, *slot, h);
                }).IsEmpty());
            }
            waiting = first->Read(firstChanges, firstRead);
            EXPECT_FALSE(firstRead.IsCompleted());
            EXPECT_TRUE(RegisterObject(*editor, Person(2, 1)).IsEmpty());
        }

        // The core still commits and the second subscription hears of it.
        void ExpectWorking()
        {
            if (!setup.core.get() || disposed)
                return;
            EXPECT_TRUE(RegisterObject(*editor, Person(3, 1)).IsEmpty());
            NotificationReader changes;
            EXPECT_TRUE(Waited([&](Async::ActionHandler& h) { return second->Read(changes, h); }).IsEmpty());
            EXPECT_EQ("+2;+3;", changes.Text());
        }

        CoreSetup setup;
        std::auto_ptr<Dml::ObjectRegistry> editor;
        std::auto_ptr<Dml::PostOffice> office;
        std::auto_ptr<Dml::Subscription> first;
        std::auto_ptr<Dml::Subscription> second;
        NotificationReader firstChanges;
        TestSupport::RecordingHandler firstRead;
        JobPtr waiting;
        bool disposed = false;
        // What the swept call gave.
        Common::Error result;
        std::size_t reported = 0;
    };

    // Answers the number of allocations swept.
    template <class Destroy, class Check>
    std::size_t ExpectEveryPointSurvives(const char* what, Destroy destroy, Check check, bool withoutViews);

    template <class Destroy>
    std::size_t ExpectEveryPointSurvives(const char* what, Destroy destroy, bool withoutViews = false)
    {
        return ExpectEveryPointSurvives(
            what, destroy, [](LiveCore&) {}, withoutViews);
    }

    // `check` runs once the failing allocation is behind.
    template <class Destroy, class Check>
    std::size_t ExpectEveryPointSurvives(const char* what, Destroy destroy, Check check, bool withoutViews)
    {
        SCOPED_TRACE(what);
        const TestSupport::AllocationSweepResult sweep =
            TestSupport::SweepAllocationsInChildren([&](std::size_t point) {
                LiveCore live;
                if (withoutViews)
                {
                    live.waiting.reset();
                    live.first.reset();
                    live.second.reset();
                    live.office.reset();
                }
                bool injected = false;
                {
                    TestSupport::AllocationFailureInjector failing(point, 1);
                    destroy(live);
                    injected = failing.GetFailures() != 0;
                }
                check(live);
                live.ExpectWorking();
                return injected;
            });
        EXPECT_THAT(sweep.failures, IsEmpty()) << sweep.points << " allocations";
        return sweep.points;
    }

    // The ids of every stored object, as a report gives them.
    std::set<std::uint32_t> StoredIds(Dml::PostOffice& office)
    {
        CopyReader reader;
        EXPECT_TRUE(Waited([&](Async::ActionHandler& h) { return office.Report(All(), reader, h); }).IsEmpty());
        std::set<std::uint32_t> ids;
        for (const SharedUnit& object : reader.objects)
            ids.insert(Por::Util::GetUnitValue<std::uint32_t>(Por::Util::GetProperty(*object, "ID").GetUnit()));
        return ids;
    }

    // A report that fails for want of memory changes nothing; a later one
    // gives every object.
    TEST(AllocationFailureSweep, AReport)
    {
        const std::size_t points = ExpectEveryPointSurvives(
            "reporting",
            [](LiveCore& live) {
                // Counts without allocating, so that every failure is the core's.
                class CountingReader : public Dml::ReportReader
                {
                public:
                    void Read(const Por::View::Unit&) override { ++count; }
                    std::size_t count = 0;
                } reader;
                try
                {
                    live.result =
                        Waited([&](Async::ActionHandler& h) { return live.office->Report(All(), reader, h); });
                }
                catch (const std::bad_alloc&)
                {
                    live.result = Common::Error::Adopt(Common::ErrorRecord::GetOutOfMemoryRecord());
                }
                live.reported = reader.count;
            },
            [](LiveCore& live) {
                if (live.result.IsEmpty())
                {
                    EXPECT_EQ(2U, live.reported);
                }
                EXPECT_EQ((std::set<std::uint32_t>{1, 2}), StoredIds(*live.office));
            },
            false);
        EXPECT_GT(points, 0U);
    }

    TEST(AllocationFailureSweep, DestroyingASubscriptionWithItsReadWaiting)
    {
        // Each may allocate nothing at all.
        ExpectEveryPointSurvives("the subscription", [](LiveCore& live) {
            live.first.reset();
            live.waiting.reset();
        });
        ExpectEveryPointSurvives("its read first", [](LiveCore& live) {
            live.waiting.reset();
            live.first.reset();
        });
    }

    TEST(AllocationFailureSweep, DestroyingTheCoreAndDisposingAll)
    {
        EXPECT_GT(ExpectEveryPointSurvives(
                      "the core", [](LiveCore& live) { live.setup.core.reset(); }, true),
            0U);
        EXPECT_GT(ExpectEveryPointSurvives("dispose all",
                      [](LiveCore& live) {
                          live.setup.core->DisposeAll();
                          live.disposed = true;
                      }),
            0U);
    }

    // A subscription whose set-up fails part-way leaves no registration
    // behind: the core commits, and one made after it hears the change.
    TEST(AllocationFailureSweep, SettingUpASubscription)
    {
        const TestSupport::AllocationSweepResult sweep = TestSupport::SweepAllocationsInChildren([](std::size_t point) {
            CoreSetup setup;
            const std::auto_ptr<Dml::ObjectRegistry> editor = setup.core->CreateObjectEditor();
            EXPECT_TRUE(RegisterObject(*editor, Person(1, 1)).IsEmpty());
            const std::auto_ptr<Dml::PostOffice> office = setup.core->CreatePostOffice();
            std::auto_ptr<Dml::Subscription> subscription;
            Common::Error result;
            bool injected = false;
            {
                CopyReader snapshot;
                TestSupport::AllocationFailureInjector failing(point, 1);
                try
                {
                    result = Waited(
                        [&](Async::ActionHandler& h) { return office->Subscribe(All(), snapshot, subscription, h); });
                }
                catch (const std::bad_alloc&)
                {
                }
                injected = failing.GetFailures() != 0;
            }
            EXPECT_TRUE(RegisterObject(*editor, Person(2, 1)).IsEmpty());
            if (result.IsEmpty() && subscription.get())
            {
                NotificationReader changes;
                EXPECT_TRUE(Waited([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }).IsEmpty());
                EXPECT_EQ("+2;", changes.Text());
            }
            subscription.reset();
            std::auto_ptr<Dml::Subscription> later;
            CopyReader snapshot;
            EXPECT_TRUE(Waited([&](Async::ActionHandler& h) {
                return office->Subscribe(All(), snapshot, later, h);
            }).IsEmpty());
            EXPECT_TRUE(RegisterObject(*editor, Person(3, 1)).IsEmpty());
            NotificationReader changes;
            EXPECT_TRUE(Waited([&](Async::ActionHandler& h) { return later->Read(changes, h); }).IsEmpty());
            EXPECT_EQ("+3;", changes.Text());
            return injected;
        });
        EXPECT_THAT(sweep.failures, IsEmpty());
        EXPECT_GT(sweep.points, 0U);
    }
}
