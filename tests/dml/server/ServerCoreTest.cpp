/*
 * Drives a whole core over a memory store through the handles it gives out, and checks that its
 * layers, stamps, triggers and disposal work together. The usual path is to register objects
 * through an editor, then report or subscribe through a post office and compare ids, stamps or
 * recorded events. Settings of the host service are made before CoreSetup builds the core, and the
 * service is declared first so that it outlives the core. The last test runs in a child process
 * because it needs constants that have not been built yet.
 */
#include "dml/server/CoreSamples.h"

#include "async/Errors.h"
#include "dml/post/HandleSamples.h"
#include "dml/triggers/TriggerSamples.h"
#include "standins/HostAsynchronizer.h"
#include "support/AllocationFailure.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"

#include <gmock/gmock.h>

#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
    using namespace CoreSamples;
    using testing::Contains;
    using testing::UnorderedElementsAre;
    using TestSupport::ErrorIs;

    // The code a handle answers with once DisposeAll has run or its core is gone.
    const std::uint32_t kDisposed = 0xFC0017;

    // Sorted, so the comparisons do not depend on the order of a report. Duplicates stay in, so an
    // object delivered twice makes a comparison fail.
    std::vector<std::uint32_t> Ids(const CopyReader& reader)
    {
        std::vector<std::uint32_t> ids;
        for (const SharedUnit& object : reader.objects)
            ids.push_back(IdOf(*object));
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Stamps are handed out one by one from 1. With three objects stored, their stamps are 1 to 3
    // and the first commit of the next core must get 4; with an empty store it gets 1.
    TEST(ServerCoreTest, TheFirstStampFollowsTheHighestStoredOne)
    {
        struct Case
        {
            std::uint32_t storedBefore;
            std::int64_t expected;
        };
        for (const Case& c : {Case{0, 1}, Case{3, 4}})
        {
            SCOPED_TRACE(c.storedBefore);
            CoreSetup setup;
            {
                const std::auto_ptr<Dml::ObjectRegistry> editor = setup.core->CreateObjectEditor();
                for (std::uint32_t id = 1; id <= c.storedBefore; ++id)
                    ASSERT_TRUE(RegisterObject(*editor, Person(id, 1)).IsEmpty());
            }
            // A new core over the same store.
            setup.core.reset();
            // The memory store kept its objects when the first core went, so this core has to find
            // the highest stamp by reading them.
            setup.Open();
            const std::auto_ptr<Dml::ObjectRegistry> editor = setup.core->CreateObjectEditor();
            ASSERT_TRUE(RegisterObject(*editor, Person(100, 1)).IsEmpty());
            const std::auto_ptr<Dml::PostOffice> office = setup.core->CreatePostOffice();
            CopyReader reader;
            ASSERT_TRUE(ReportAll(*office, reader).IsEmpty());
            // Makes sure that object 100 and the earlier ones are all there, since the loop below
            // would pass over a missing one in silence.
            ASSERT_EQ(c.storedBefore + 1, reader.objects.size());
            for (const SharedUnit& object : reader.objects)
            {
                if (IdOf(*object) == 100)
                    EXPECT_EQ(c.expected, StampOf(*object));
                else
                    EXPECT_GT(c.expected, StampOf(*object));
            }
        }
    }

    // The three hosts the read stack is tried on. None means that no service object exists at all,
    // which differs from a service whose asynchronizer is switched off.
    enum class HostKind
    {
        None,
        ServiceWithoutAsynchronizer,
        ServiceWithAsynchronizer
    };

    std::string Name(HostKind host)
    {
        switch (host)
        {
            case HostKind::None:
                return "no service";
            case HostKind::ServiceWithoutAsynchronizer:
                return "service without asynchronizer";
            case HostKind::ServiceWithAsynchronizer:
                return "service with asynchronizer";
        }
        // Reached only by a value outside the enumerators; the switch returns for the three named
        // ones.
        return "";
    }

    // The creation time is a signed 64-bit count of seconds, the same type as the operands in the
    // time selection that is matched against it.
    UnitPtr Event(std::uint32_t id, std::int64_t created)
    {
        return Comp(Prop("ID", Key(id)), Prop("kind", Str(u"event")), Prop("created", Val(created)));
    }

    // Each layer of the read stack leaves its mark on what a reader handle
    // answers; the reentrant one only when the host has an asynchronizer.
    TEST(ServerCoreTest, EveryLayerOfTheReadStackAnswersThroughAHandle)
    {
        for (const HostKind host :
            {HostKind::None, HostKind::ServiceWithoutAsynchronizer, HostKind::ServiceWithAsynchronizer})
        {
            SCOPED_TRACE(Name(host));
            std::unique_ptr<TestSupport::ScopedAsyncService> service;
            if (host != HostKind::None)
            {
                service.reset(new TestSupport::ScopedAsyncService(Host::ExecutionService::Mode::ThreadPool));
                (*service)->SetAsynchronizerEnabled(host == HostKind::ServiceWithAsynchronizer);
            }
            // Built after the asynchronizer has been switched on or off, and destroyed before the
            // service because it is declared later.
            CoreSetup setup;
            // Building the core may already have used the asynchronizer, so the later check looks
            // for growth over this number and not just for a number above zero.
            const std::size_t callsAfterStart = service ? (*service)->GetHostAsynchronizer().GetCallCount() : 0;
            const std::auto_ptr<Dml::ObjectRegistry> editor = setup.core->CreateObjectEditor();
            // People 1 and 3 go to team 1 and person 2 to team 2, so a selection on team 2 has
            // exactly one match.
            for (std::uint32_t id = 1; id <= 3; ++id)
                ASSERT_TRUE(RegisterObject(*editor, Person(id, id == 2 ? 2 : 1)).IsEmpty());
            // The second argument is the owner: task 11 belongs to person 2 and task 12 to person
            // 1, which lets the join tell them apart.
            ASSERT_TRUE(RegisterObject(*editor, Task(11, 2, 1, 5)).IsEmpty());
            ASSERT_TRUE(RegisterObject(*editor, Task(12, 1, 1, 5)).IsEmpty());
            // The events lie 60 and 7200 seconds back, well to either side of the 3600-second
            // limit used below, so a slow run does not change which one matches.
            const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
            ASSERT_TRUE(RegisterObject(*editor, Event(21, now - 60)).IsEmpty());
            ASSERT_TRUE(RegisterObject(*editor, Event(22, now - 7200)).IsEmpty());

            const std::auto_ptr<Dml::PostOffice> office = setup.core->CreatePostOffice();
            const auto observer = boost::make_shared<HandleSamples::RecordingObserver>();
            // The monitor is shared by the cores of the process. The scope ends with this round,
            // before setup goes, so the observer does not stay on for the next host.
            HandleSamples::ObserverScope scope(setup.core->GetActivityMonitor(), observer);

            // Server post office; the reentrant post office hands deliveries
            // asked for as reentrant to the host asynchronizer.
            CopyReader people;
            ASSERT_TRUE(ReportAll(
                *office, people, Comp(Prop("kind", Str(u"person"))), Comp(Prop("ReentrantNotifications", Val(true))))
                            .IsEmpty());
            EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), Ids(people));
            const std::size_t calls = service ? (*service)->GetHostAsynchronizer().GetCallCount() : 0;
            if (host == HostKind::ServiceWithAsynchronizer)
                EXPECT_LT(callsAfterStart, calls);
            else
                EXPECT_EQ(0U, calls);
            // Monitoring.
            EXPECT_THAT(observer->GetEvents(), Contains(testing::StartsWith("report ")));

            // Join: the tasks of team 2's people.
            CopyReader joined;
            // The inner selection finds person 2 alone, and the join then keeps the tasks whose
            // owner is one of the ids found: 11 stays and 12, owned by person 1, drops out.
            ASSERT_TRUE(ReportAll(*office, joined,
                Comp(Prop("kind", Str(u"task")),
                    Prop("owner",
                        With(Val(std::uint32_t(0)), "JoinById",
                            Comp(Prop("kind", Str(u"person")), Prop("team", Val(2U)))))))
                            .IsEmpty());
            EXPECT_EQ(std::vector<std::uint32_t>{11}, Ids(joined));

            // Reference resolver: events of the last hour by the clock.
            CopyReader recent;
            // The two operators are nested: the inner one turns -3600 into the time an hour ago,
            // the outer one keeps what was created after it. Event 21 at now - 60 passes, event 22
            // at now - 7200 does not.
            ASSERT_TRUE(ReportAll(*office, recent,
                Comp(Prop("kind", Str(u"event")),
                    Prop("created",
                        With(Val(std::int64_t(0)), "Greater",
                            With(Val(std::int64_t(0)), "TimeNowOffset", Val(std::int64_t(-3600)))))))
                            .IsEmpty());
            EXPECT_EQ(std::vector<std::uint32_t>{21}, Ids(recent));

            // Counting: the people as one counter object.
            const SharedUnit counted = Share(Counted());
            CopyReader counter;
            std::auto_ptr<Dml::Subscription> counting;
            const Dml::ViewSpec countSpec(Share(Comp(Prop("kind", Str(u"person")))), counted);
            ASSERT_TRUE(Waited([&](Async::ActionHandler& h) {
                return office->Subscribe(countSpec, counter, counting, h);
            }).IsEmpty());
            // Must stop the test on failure, because the next line reads the first element.
            ASSERT_EQ(1U, counter.objects.size());
            // The three people arrive as one object that carries the number 3, instead of as three
            // objects.
            EXPECT_EQ(3U, Dml::Query::GetCounterValue(*counter.objects[0]));

            // Barrier: the initial report of a limited subscription.
            CopyReader limited;
            std::auto_ptr<Dml::Subscription> subscription;
            const Dml::ViewSpec limitSpec(Share(Comp(Prop("kind", Str(u"person")))),
                Share(Comp(Prop("Dml::DataStreamLimit", Val(std::uint32_t(2))))));
            ASSERT_TRUE(Waited([&](Async::ActionHandler& h) {
                return office->Subscribe(limitSpec, limited, subscription, h);
            }).IsEmpty());
            // Three people match and the limit is 2. Which two of them arrive is left open.
            EXPECT_EQ(2U, limited.objects.size());

            // Central post office: a zone registered through a registry handle.
            ZoneOffice zone;
            const std::auto_ptr<Dml::PostOfficeRegistry> registry = setup.core->CreatePostOfficeRegistry();
            std::uint32_t index = 0;
            // Nothing of this kind was registered through the editor, so an object in the answer
            // can only come from the zone.
            const Dml::ViewSpec zoneSpec(Share(Comp(Prop("kind", Str(u"remote")))), SharedUnit());
            ASSERT_TRUE(Waited([&](Async::ActionHandler& h) {
                return registry->Register(zoneSpec, zone, index, h);
            }).IsEmpty());
            CopyReader remote;
            ASSERT_TRUE(ReportAll(*office, remote, Comp(Prop("kind", Str(u"remote")))).IsEmpty());
            EXPECT_EQ(std::vector<std::uint32_t>{900}, Ids(remote));
            EXPECT_EQ(1, zone.reports.load());
            // The registry was given a reference to zone, a local of this round, so the
            // registration has to be taken back before the round ends.
            ASSERT_TRUE(Waited([&](Async::ActionHandler& h) { return registry->Unregister(index, h); }).IsEmpty());
            subscription.reset();
            counting.reset();
        }
    }

    // Sees the address of each registered object.
    class AddressObserver : public HandleSamples::RecordingObserver
    {
    public:
        // Keeps the address for comparison only; the unit itself belongs to the caller and is not
        // read through this pointer later. It is atomic because the notification may come on a
        // thread other than the test's.
        void RegisterStarted(std::uint32_t operation, const Por::View::Unit& object) override
        {
            seen = &object;
            RecordingObserver::RegisterStarted(operation, object);
        }

        std::atomic<const Por::View::Unit*> seen{nullptr};
    };

    // With contract checks the monitoring layer sees the check's copy, not
    // the caller's unit.
    TEST(ServerCoreTest, TheContractCheckLayerIsThereOnlyWhenChecksAreOn)
    {
        // Checks the layer by identity: the same unit goes in both times, and what differs is
        // whether the observer meets that very object or another one.
        for (const bool checks : {false, true})
        {
            SCOPED_TRACE(checks ? "checks on" : "checks off");
            TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool);
            service->SetContractChecksEnabled(checks);
            CoreSetup setup;
            const auto observer = boost::make_shared<AddressObserver>();
            HandleSamples::ObserverScope scope(setup.core->GetActivityMonitor(), observer);
            const std::auto_ptr<Dml::ObjectRegistry> editor = setup.core->CreateObjectEditor();
            const SharedUnit object = Share(Person(1, 1));
            ASSERT_TRUE(Waited([&](Async::ActionHandler& h) { return editor->Register(*object, h); }).IsEmpty());
            // The caller's unit is alive throughout, so a copy cannot have its address. With
            // checks on, an observer that was not called at all would pass as well, since null
            // differs from the unit too; the event check on the next line rules that out.
            EXPECT_EQ(checks, observer->seen.load() != object.get());
            EXPECT_THAT(observer->GetEvents(), Contains(testing::StartsWith("register ")));
        }
    }

    // Follows one commit through the trigger, the subscription and the store. Registering object 1
    // makes the trigger add a companion with id 101, and both must then show up as parts of the
    // same change.
    TEST(ServerCoreTest, ATriggerFromTheCoreRunsInsideAnEditorsCommit)
    {
        CoreSetup setup;
        TriggerSamples::ScriptedTrigger trigger(0x7E57000000000033ULL, TriggerSamples::CreateCompanion(100, 7));
        const std::auto_ptr<Dml::TriggerRegistry> triggers = setup.core->CreateTriggerRegistry();
        std::uint32_t index = 0;
        ASSERT_TRUE(TriggerSamples::RegisterTrigger(*triggers, trigger, index, Comp(Prop("group", Val(0U)))).IsEmpty());

        const std::auto_ptr<Dml::PostOffice> office = setup.core->CreatePostOffice();
        CopyReader snapshot;
        std::auto_ptr<Dml::Subscription> subscription;
        const Dml::ViewSpec all(Share(Comp()), SharedUnit());
        // Subscribed while the store is still empty, so both objects arrive as notifications and
        // not in the snapshot.
        ASSERT_TRUE(Waited([&](Async::ActionHandler& h) {
            return office->Subscribe(all, snapshot, subscription, h);
        }).IsEmpty());

        const std::auto_ptr<Dml::ObjectRegistry> editor = setup.core->CreateObjectEditor();
        ASSERT_TRUE(RegisterObject(*editor, Object(1, 0, 5)).IsEmpty());
        // One entry, for object 1 with value 5: the companion that the trigger created did not
        // call it again.
        EXPECT_EQ("+1.5;", trigger.Calls());

        // The companion is stamped and published with the change that caused it.
        NotificationReader changes;
        ASSERT_TRUE(Waited([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }).IsEmpty());
        // A single read returns both additions, which shows that they were published together.
        EXPECT_EQ("+1;+101;", changes.Text());
        CopyReader stored;
        ASSERT_TRUE(ReportAll(*office, stored).IsEmpty());
        std::vector<std::int64_t> stamps;
        for (const SharedUnit& object : stored.objects)
            stamps.push_back(StampOf(*object));
        // The store was empty, so the commit uses stamps 1 and 2, one for each object. The order
        // is left open because the reports promise none here.
        EXPECT_THAT(stamps, UnorderedElementsAre(1, 2));
        // The core was handed a reference to the trigger, so it is unregistered while the trigger
        // still exists.
        ASSERT_TRUE(TriggerSamples::UnregisterTrigger(*triggers, index).IsEmpty());
    }

    // Makes one handle of each kind and a subscription, switches them all off with one call, and
    // tries them in turn. The handles stay valid objects that answer with an error; the stored
    // objects are not touched.
    TEST(ServerCoreTest, DisposeAllSwitchesEveryHandleOffAndNewOnesWork)
    {
        CoreSetup setup;
        std::auto_ptr<Dml::ObjectRegistry> editor = setup.core->CreateObjectEditor();
        for (std::uint32_t id = 1; id <= 2; ++id)
            ASSERT_TRUE(RegisterObject(*editor, Person(id, 1)).IsEmpty());
        std::auto_ptr<Dml::PostOffice> first = setup.core->CreatePostOffice();
        std::auto_ptr<Dml::PostOffice> second = setup.core->CreatePostOffice();
        CopyReader a, b;
        ASSERT_TRUE(ReportAll(*first, a).IsEmpty());
        ASSERT_TRUE(ReportAll(*second, b).IsEmpty());
        EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), Ids(a));
        EXPECT_EQ(Ids(a), Ids(b));
        std::auto_ptr<Dml::PostOfficeRegistry> registry = setup.core->CreatePostOfficeRegistry();
        std::auto_ptr<Dml::TriggerRegistry> triggers = setup.core->CreateTriggerRegistry();
        std::auto_ptr<Dml::Subscription> subscription;
        const Dml::ViewSpec all(Share(Comp()), SharedUnit());
        CopyReader snapshot;
        ASSERT_TRUE(Waited([&](Async::ActionHandler& h) {
            return first->Subscribe(all, snapshot, subscription, h);
        }).IsEmpty());

        setup.core->DisposeAll();

        // Shared by the refused reports, so the one check further down covers both: a refusal must
        // not deliver any objects.
        CopyReader none;
        EXPECT_THAT(ReportAll(*first, none), TestSupport::ChainIs(ErrorIs(kDisposed)));
        EXPECT_THAT(ReportAll(*second, none), TestSupport::ChainIs(ErrorIs(kDisposed)));
        EXPECT_THAT(RegisterObject(*editor, Person(3, 1)), TestSupport::ChainIs(ErrorIs(kDisposed)));
        ZoneOffice zone;
        std::uint32_t index = 0;
        EXPECT_THAT(Waited([&](Async::ActionHandler& h) { return registry->Register(all, zone, index, h); }),
            TestSupport::ChainIs(ErrorIs(kDisposed)));
        TriggerSamples::ScriptedTrigger trigger;
        EXPECT_THAT(
            TriggerSamples::RegisterTrigger(*triggers, trigger, index), TestSupport::ChainIs(ErrorIs(kDisposed)));
        // A subscription made through a handle is switched off too, although it is an object of
        // its own.
        NotificationReader changes;
        EXPECT_THAT(Waited([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }),
            TestSupport::ChainIs(ErrorIs(kDisposed)));
        EXPECT_TRUE(none.objects.empty());

        // Handles made afterwards are live; a second dispose-all is harmless.
        std::auto_ptr<Dml::ObjectRegistry> newEditor = setup.core->CreateObjectEditor();
        // Id 3 was refused on the old editor and is registered here through a new one.
        ASSERT_TRUE(RegisterObject(*newEditor, Person(3, 1)).IsEmpty());
        std::auto_ptr<Dml::PostOffice> newOffice = setup.core->CreatePostOffice();
        CopyReader after;
        ASSERT_TRUE(ReportAll(*newOffice, after).IsEmpty());
        // Objects 1 and 2 were stored before the disposal and are still reported, so DisposeAll
        // ends handles and not data.
        EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), Ids(after));
        // Runs over the handles that are already off as well as the new ones, and must switch the
        // new ones off in the same way.
        setup.core->DisposeAll();
        EXPECT_THAT(ReportAll(*newOffice, none), TestSupport::ChainIs(ErrorIs(kDisposed)));
    }

    // Lets go of the core while its handles and a subscription are still held. Calls on them must
    // be answered with kDisposed, not left waiting for a core that no longer exists.
    TEST(ServerCoreTest, AHandleOutlivingTheCoreAnswersAtOnceThatItIsDisposed)
    {
        CoreSetup setup;
        const std::auto_ptr<Dml::PostOffice> office = setup.core->CreatePostOffice();
        const std::auto_ptr<Dml::ObjectRegistry> editor = setup.core->CreateObjectEditor();
        const std::auto_ptr<Dml::TriggerRegistry> triggers = setup.core->CreateTriggerRegistry();
        const Dml::ViewSpec all(Share(Comp()), SharedUnit());
        std::auto_ptr<Dml::Subscription> subscription;
        CopyReader snapshot;
        ASSERT_TRUE(Waited([&](Async::ActionHandler& h) {
            return office->Subscribe(all, snapshot, subscription, h);
        }).IsEmpty());
        // Only the core goes; the memory store and the provider stay in setup. Its destructor
        // later resets an empty pointer, which does nothing.
        setup.core.reset();

        CopyReader reader;
        // Used directly instead of Waited, because waiting would hide a late answer.
        TestSupport::RecordingHandler reported;
        const JobPtr job = office->Report(all, reader, reported);
        // Read straight after Report returns, without a wait: the handler must have been completed
        // inside the call.
        EXPECT_EQ(1, reported.GetCount());
        EXPECT_THAT(reported.GetResult(), TestSupport::ChainIs(ErrorIs(kDisposed)));
        EXPECT_THAT(RegisterObject(*editor, Person(1, 1)), TestSupport::ChainIs(ErrorIs(kDisposed)));
        TriggerSamples::ScriptedTrigger trigger;
        std::uint32_t index = 0;
        EXPECT_THAT(
            TriggerSamples::RegisterTrigger(*triggers, trigger, index), TestSupport::ChainIs(ErrorIs(kDisposed)));
        NotificationReader changes;
        EXPECT_THAT(Waited([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }),
            TestSupport::ChainIs(ErrorIs(kDisposed)));
        // Its view goes after the core's dispose manager.
        subscription.reset();
    }

    // The observer is attached through the first core and the registration goes through the
    // second, so the event can only arrive if both use the same monitor object.
    TEST(ServerCoreTest, CoresShareTheProcessActivityMonitor)
    {
        CoreSetup one;
        CoreSetup two;
        EXPECT_EQ(&one.core->GetActivityMonitor(), &two.core->GetActivityMonitor());
        const auto observer = boost::make_shared<HandleSamples::RecordingObserver>();
        HandleSamples::ObserverScope scope(one.core->GetActivityMonitor(), observer);
        const std::auto_ptr<Dml::ObjectRegistry> editor = two.core->CreateObjectEditor();
        ASSERT_TRUE(RegisterObject(*editor, Person(1, 1)).IsEmpty());
        EXPECT_THAT(observer->GetEvents(), Contains(testing::StartsWith("register ")));
    }

    // Passes every selection on to the unit-match patterns, or refuses it.
    class RefusingPatterns : public Dml::PatternFactory
    {
    public:
        // Keeps a reference, so the inner factory must outlive this one.
        explicit RefusingPatterns(Dml::PatternFactory& inner) : m_inner(inner) {}

        std::auto_ptr<Dml::ObjectPattern> MakePattern(const SharedUnit& selection) override
        {
            // Thrown, not returned. The test expects this code to come out of the core's
            // constructor beneath the error of the failed operation.
            if (refusing)
                throw Common::Error(0x7E57000000000034ULL, 0x7E0001, "no pattern");
            return m_inner.MakePattern(selection);
        }

        // Starts out refusing, so the first core built with it fails; the test clears the flag
        // before it builds the second.
        bool refusing = true;

    private:
        Dml::PatternFactory& m_inner;
    };

    // The last stamp cannot be read: the constructor leaves by the report's
    // error and releases what it had built.
    TEST(ServerCoreTest, AFailedLastStampReadFailsTheConstruction)
    {
        // Put together by hand because CoreSetup would build its core at once, with the plain
        // patterns.
        MemoryStore memory;
        Dml::CoreStorageProvider provider(*memory.store, Factory());
        RefusingPatterns patterns(*memory.patterns);
        try
        {
            // Building a core reports on the store to find the highest stamp, and that report asks
            // for a pattern. The line after this one is reached only when nothing was thrown.
            Dml::CreateServerCore(patterns, Factory(), provider);
            ADD_FAILURE() << "the core was built";
        }
        catch (const Common::Error& error)
        {
            EXPECT_THAT(error, TestSupport::ChainIs(Async::kOperationErrorCode, 0x7E0001));
        }
        // The same store, provider and patterns are used again, so this also shows that the failed
        // attempt left them usable.
        patterns.refusing = false;
        const std::auto_ptr<Dml::ServerCore> core = Dml::CreateServerCore(patterns, Factory(), provider);
        const std::auto_ptr<Dml::ObjectRegistry> editor = core->CreateObjectEditor();
        EXPECT_TRUE(RegisterObject(*editor, Person(1, 1)).IsEmpty());
    }

    // The framework's shared constants are built on first use, and a commit
    // ends its trigger waves with one of them. Each of their first builds
    // fails once at each of its allocations; after that every constant
    // carries its own code and a commit succeeds. Answers the child's exit
    // status.
    int CommitAfterFailedConstantBuilds()
    {
        struct Constant
        {
            // A function and not a value, because calling it is what triggers the first build.
            const Common::Error& (*accessor)();
            std::uint32_t code;
        };
        const Constant constants[] = {{Async::LogicError, 0xF90001}, {Async::CancelledError, 0xF90002},
            {Async::StopCompositionError, 0xF90003}, {Async::StopCyclingError, 0xF9000F}};
        for (const Constant& c : constants)
        {
            // Moves the failure one allocation further each time until a build gets through
            // without meeting it. If a build allocates twice, skip 0 and 1 each fail, and skip 2
            // finds no failure and ends the loop.
            for (std::size_t skip = 0;; ++skip)
            {
                // Lives for one pass only, so the messages and the checks after the loop run with
                // allocation working normally.
                TestSupport::AllocationFailureInjector failing(skip, 1);
                const std::uint32_t code = c.accessor().GetCode();
                if (!failing.GetFailures())
                {
                    // No failure at skip 0 means that the constant needed no allocation, so it had
                    // been built earlier and its first build can no longer be tested. That is
                    // reported as status 4, not passed over.
                    if (skip > 0)
                        break;
                    std::fprintf(stderr, "%#x was built before\n", c.code);
                    return 4;
                }
                // While its build fails, an accessor must answer with the out-of-memory error.
                // That answer must not be kept as the constant, or the later passes would not see
                // a new build.
                if (code != Common::kOutOfMemoryCode)
                {
                    std::fprintf(stderr, "%#x with allocation %zu failing: %#x\n", c.code, skip, code);
                    return 1;
                }
            }
            // After the failures the constant must have its own code, and two calls must return
            // the same object rather than build one each.
            if (c.accessor().GetCode() != c.code || &c.accessor() != &c.accessor())
            {
                std::fprintf(stderr, "%#x afterwards: %#x\n", c.code, c.accessor().GetCode());
                return 2;
            }
        }
        // Comes after the loop, so the commit works with constants whose first builds have failed
        // and then succeeded.
        CoreSetup setup;
        const std::auto_ptr<Dml::ObjectRegistry> editor = setup.core->CreateObjectEditor();
        // This commit ends its trigger waves with one of the constants above, so a damaged one
        // would show up here as a failed registration.
        const Common::Error committed = RegisterObject(*editor, Person(1, 1));
        if (!committed.IsEmpty())
        {
            std::fprintf(stderr, "the commit failed with %#x\n", committed.GetCode());
            return 3;
        }
        return 0;
    }

    // In a child process, whose constants have not been built yet.
    TEST(ServerCoreDeathTest, CommitsAfterTheSharedConstantsFailedTheirFirstBuilds)
    {
        // This style starts the test program afresh for the child. A plain fork would copy a
        // process in which earlier tests may already have built the constants, and the function
        // would return 4.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The function's return value becomes the child's exit status, and anything but 0 fails
        // the test. _Exit leaves at once, without running static destructors or exit handlers that
        // could change the outcome.
        EXPECT_EXIT(std::_Exit(CommitAfterFailedConstantBuilds()), testing::ExitedWithCode(0), "");
    }
}
