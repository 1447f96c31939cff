// Commits, reads, destruction and set-up of the read side with one
// allocation failing, for every allocation they make. Where a failure could
// end the process (a destructor that throws) each point runs in a child
// process; commits and reads run in this one.
#include "dml/server/CoreSamples.h"

#include "support/AllocationFailure.h"
#include "support/AllocationSweep.h"
#include "support/ErrorCode.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace CoreSamples;

namespace
{
    using testing::Contains;
    using testing::Each;
    using testing::Field;
    using testing::IsEmpty;
    using testing::Not;

    const Dml::ViewSpec& All()
    {
        static const Dml::ViewSpec all(Share(Comp()), SharedUnit());
        return all;
    }

    // A core with an editor, one object, a post office and two
    // subscriptions, the first with a read waiting and a change queued for
    // the second, and a third made last: the dispatcher has not applied its
    // registration yet, so its pending array holds that command and beyond
    // it no more than the room kept for unregistrations.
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
            CopyReader snapshot;
            EXPECT_TRUE(Waited([&](Async::ActionHandler& h) {
                return office->Subscribe(All(), snapshot, third, h);
            }).IsEmpty());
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
        std::auto_ptr<Dml::Subscription> third;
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
                    live.third.reset();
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

    // Each stored object's team and stamp, by id.
    std::map<std::uint32_t, std::string> StoredState(Dml::PostOffice& office)
    {
        CopyReader reader;
        EXPECT_TRUE(Waited([&](Async::ActionHandler& h) { return office.Report(All(), reader, h); }).IsEmpty());
        std::map<std::uint32_t, std::string> state;
        for (const SharedUnit& object : reader.objects)
        {
            state[IdOf(*object)] = std::to_string(Por::Util::GetUnitValue<std::uint32_t>(
                                       Por::Util::GetProperty(*object, "team").GetUnit())) +
                "@" + std::to_string(StampOf(*object));
        }
        return state;
    }

    // What the call completed with, or the error it threw.
    Common::Error Outcome(const std::function<JobPtr(Async::ActionHandler&)>& call)
    {
        try
        {
            return Waited(call);
        }
        catch (const std::bad_alloc&)
        {
            return Async::OutOfMemoryError();
        }
        catch (const Common::Error& error)
        {
            return error;
        }
    }

    // One commit, its units made before any allocation fails.
    struct CommitCase
    {
        enum Kind
        {
            kRegister,
            kUpdate,
            kUnregister
        };

        Common::Error Run(Dml::ObjectRegistry& editor) const
        {
            return Outcome([&](Async::ActionHandler& h) {
                switch (kind)
                {
                    case kRegister:
                        return editor.Register(*first, h);
                    case kUpdate:
                        return editor.Update(*first, *second, h);
                    default:
                        return editor.Unregister(*first, h);
                }
            });
        }

        const char* name;
        Kind kind;
        SharedUnit first;
        SharedUnit second;
        // What a subscription to everything hears of it.
        const char* heard;
    };

    std::vector<CommitCase> Commits()
    {
        return {
            {"register", CommitCase::kRegister, Share(Person(4, 1)), SharedUnit(), "+4;"},
            {"update", CommitCase::kUpdate, Share(Key(2)),
                Share(Por::Util::MakePackedDiff(*Person(2, 1), *Person(2, 5), Factory())), "~2;"},
            {"unregister", CommitCase::kUnregister, Share(Key(2)), SharedUnit(), "-2;"},
        };
    }

    // A subscription that lost a change fails its reads for want of memory
    // instead of going on without it, also when memory ran out while the
    // change was presented to a waiting reader.
    void ExpectHeardOnceOrFailed(const Common::Error& read, const std::string& heard, const std::string& expected)
    {
        if (!read.IsEmpty())
        {
            EXPECT_THAT(TestSupport::ChainCodes(read), Contains(0xFFF2U)) << "heard " << heard;
        }
        else
        {
            EXPECT_EQ(expected, heard);
        }
    }

    // Notes each notification's kind and the id of its object or key (a
    // change's patch need not hold it), in room reserved beforehand, so that
    // what fails in a sweep is the core's allocations, not the reader's.
    class IdNotes : public Dml::SubscriptionReader
    {
    public:
        IdNotes() { text.reserve(64); }

        void Appeared(const Por::View::Unit& object) override { Note('+', object); }
        void Changed(const Por::View::Unit& key, const Por::View::Unit&) override { Note('~', key); }
        void Disappeared(const Por::View::Unit& key) override { Note('-', key); }

        // "+id;", "~id;" and "-id;", ids of one digit.
        std::string text;

    private:
        void Note(char kind, const Por::View::Unit& unit)
        {
            const std::uint32_t id =
                Por::Util::IsComposite(unit) ? IdOf(unit) : Por::Util::GetUnitValue<std::uint32_t>(unit);
            text += kind;
            text += static_cast<char>('0' + id % 10);
            text += ';';
        }
    };

    // One allocation of a commit failing, for each it makes, through a core
    // with a subscription waiting in a read and one with a change queued:
    // either the commit fails for want of memory and nothing changed or was
    // heard, or it is stored and each subscription hears it once (or, having
    // lost it, fails its read for want of memory).
    TEST(AllocationFailureSweep, ACommit)
    {
        for (const CommitCase& commit : Commits())
        {
            SCOPED_TRACE(commit.name);
            // Each point's core goes through the same steps, so the same
            // stamps. Reports register with the dispatcher: none is made
            // before the swept commit, which thus finds its arrays as a
            // commit right after the set-up does.
            std::map<std::uint32_t, std::string> before;
            std::map<std::uint32_t, std::string> committed;
            {
                LiveCore reference;
                before = StoredState(*reference.office);
                EXPECT_TRUE(commit.Run(*reference.editor).IsEmpty());
                committed = StoredState(*reference.office);
            }
            std::size_t failed = 0;
            // Reads of the subscription with a backlog that failed for a
            // change it lost.
            std::size_t lost = 0;
            std::size_t point = 0;
            for (;; ++point)
            {
                SCOPED_TRACE(point);
                LiveCore live;
                IdNotes firstChanges;
                TestSupport::RecordingHandler firstRead;
                const JobPtr waiting = live.first->Read(firstChanges, firstRead);
                Common::Error result;
                std::vector<TestSupport::CapturedTrace> traces;
                {
                    TestSupport::TraceCapture capture(true);
                    TestSupport::AllocationFailureInjector failing(point, 1);
                    result = commit.Run(*live.editor);
                    const bool injected = failing.GetFailures() != 0;
                    traces = capture.Take();
                    if (!injected)
                    {
                        EXPECT_TRUE(result.IsEmpty());
                        break;
                    }
                }
                IdNotes secondChanges;
                const Common::Error secondRead =
                    Waited([&](Async::ActionHandler& h) { return live.second->Read(secondChanges, h); });
                if (!result.IsEmpty())
                {
                    ++failed;
                    EXPECT_THAT(TestSupport::ChainCodes(result), Contains(0xFFF2U));
                    EXPECT_EQ(before, StoredState(*live.office));
                    EXPECT_FALSE(firstRead.IsCompleted());
                    EXPECT_TRUE(secondRead.IsEmpty());
                    EXPECT_EQ("+2;", secondChanges.text);
                    // Nothing was kept that the next commit could trip over.
                    EXPECT_TRUE(RegisterObject(*live.editor, Person(3, 1)).IsEmpty());
                    EXPECT_EQ("+3;", firstChanges.text);
                    continue;
                }
                EXPECT_EQ(committed, StoredState(*live.office));
                EXPECT_TRUE(firstRead.IsCompleted());
                ExpectHeardOnceOrFailed(firstRead.GetResult(), firstChanges.text, commit.heard);
                // What failed was the module's, never the reader's.
                EXPECT_THAT(traces, Each(Field(&TestSupport::CapturedTrace::error,
                                        Not(TestSupport::ErrorIs(Dml::kSubscriptionUpdateErrorCode)))));
                ExpectHeardOnceOrFailed(secondRead, secondChanges.text, std::string("+2;") + commit.heard);
                lost += !secondRead.IsEmpty();
                EXPECT_TRUE(RegisterObject(*live.editor, Person(3, 1)).IsEmpty());
            }
            EXPECT_GT(failed, 0U) << point << " allocations";
            EXPECT_GT(lost, 0U) << point << " allocations";
        }
    }

    // A read of a subscription with a change queued, one allocation failing
    // for each it makes: it hears the change, or fails for want of memory
    // and the next read hears what it did not, or fails too; never does a
    // later read go on without it.
    TEST(AllocationFailureSweep, AReadWithAChangeQueued)
    {
        std::size_t failed = 0;
        std::size_t point = 0;
        for (;; ++point)
        {
            SCOPED_TRACE(point);
            LiveCore live;
            IdNotes changes;
            Common::Error result;
            {
                TestSupport::AllocationFailureInjector failing(point, 1);
                result = Outcome([&](Async::ActionHandler& h) { return live.second->Read(changes, h); });
                if (failing.GetFailures() == 0)
                {
                    EXPECT_TRUE(result.IsEmpty());
                    EXPECT_EQ("+2;", changes.text);
                    break;
                }
            }
            EXPECT_TRUE(RegisterObject(*live.editor, Person(3, 1)).IsEmpty());
            IdNotes later;
            const Common::Error next = Waited([&](Async::ActionHandler& h) { return live.second->Read(later, h); });
            if (result.IsEmpty())
            {
                ExpectHeardOnceOrFailed(result, changes.text, "+2;");
                ExpectHeardOnceOrFailed(next, later.text, "+3;");
                continue;
            }
            ++failed;
            EXPECT_THAT(TestSupport::ChainCodes(result), Contains(0xFFF2U));
            ExpectHeardOnceOrFailed(next, changes.text + later.text, "+2;+3;");
        }
        EXPECT_GT(failed, 0U) << point << " allocations";
    }
}
