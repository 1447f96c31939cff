/*
 * Tests the ObjectWriter and the commands that drive it against a recording registry, without a
 * real store. Commands turn items into their stored units and pass them to the writer, which
 * copies them and starts the operation on the registry; the registry logs each call and completes
 * it at once or, when on hold, as the test asks. That choice lets the tests look at writes in
 * flight, at failures and at the drain in the writer's destructor. The last test covers watching:
 * decisions made on a thread are awaited together, wherever they are run.
 */
#include "updates/UpdateSamples.h"

#include "async/Errors.h"
#include "async/SynchronizationCallback.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"
#include "items/ItemUnits.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitEquality.h"
#include "por/UnitUtilities.h"
#include "updates/ObjectWriter.h"
#include "updates/ObjectWriterCommands.h"

#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ErrorCode.h"
#include "support/RecordingObjectRegistry.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace UpdateSamples;

    using Qarn::Pvk::ObjectWriter;
    using Qarn::Pvk::ObjectWriterCommand;
    using TestSupport::RecordingObjectRegistry;

    namespace Cmd = Qarn::Pvk::ObjectWriterCmd;

    // Ownership passes to a composite through this pointer, which is left empty by the call to
    // Add.
    typedef std::auto_ptr<ObjectWriterCommand> CommandPtr;
    typedef RecordingObjectRegistry::Operation Operation;

    // Marks the failures these tests inject, so that a captured trace can be matched to them.
    const std::uint32_t kWriteFailedCode = 0x1B2C3D;

    // The registry outlives the writer, which drains on destruction.
    struct WriterSetup
    {
        WriterSetup() : writer(new ObjectWriter(registry, Factory())) {}

        // Resets the pointer, which runs the writer's draining destructor. A test that needs a
        // writer after this has to create a new one.
        void Drain()
        {
            TestSupport::FinishWithin(std::chrono::seconds(10), [this] { writer.reset(); });
        }

        RecordingObjectRegistry registry;
        std::auto_ptr<ObjectWriter> writer;
    };

    bool Equal(const Por::View::Unit& left, const Por::View::Unit& right) { return Por::Util::UnitsEqual(left, right); }

    UnitPtr ItemUnit(const Qarn::Zel::Item& item) { return Qarn::Zel::ItemToUnit(item, Common::WString(), Factory()); }

    UnitPtr KeyUnit(const ItemKey& key) { return Qarn::Zel::SerializeItemKey(key, Factory()); }

    TEST(ObjectWriter, StartsEachOperationOnTheRegistryWithCopiesOfItsUnits)
    {
        WriterSetup s;
        const UnitPtr object = ItemUnit(*MakeItem(kA, u"a", {kB}));
        const UnitPtr key = KeyUnit(kA);
        // A packed diff between the stored forms of two items with the same key, the form in which
        // an update carries its change.
        const UnitPtr patch = Por::Util::MakePackedDiff(*object, *ItemUnit(*MakeItem(kA, u"b", {kB})), Factory());
        s.writer->Register(*object);
        s.writer->Update(*key, *patch);
        s.writer->Unregister(*key);

        // Checked before the drain, so the operations must have been started within the calls
        // themselves.
        EXPECT_EQ(s.registry.Operations(), "register;update;unregister;");
        const std::vector<RecordingObjectRegistry::Call> calls = s.registry.Calls();
        ASSERT_EQ(calls.size(), 3U);
        EXPECT_TRUE(Equal(*calls[0].object, *object));
        EXPECT_TRUE(Equal(*calls[1].key, *key));
        EXPECT_TRUE(Equal(*calls[1].patch, *patch));
        EXPECT_TRUE(Equal(*calls[2].key, *key));
        // The registry is handed the writer's copies, not the caller's units.
        EXPECT_NE(calls[0].given[0], object.get());
        EXPECT_NE(calls[1].given[0], key.get());
        EXPECT_NE(calls[1].given[1], patch.get());
        EXPECT_NE(calls[2].given[0], key.get());
        s.Drain();
    }

    TEST(ObjectWriter, TheCallersUnitsMayBeFreedAsSoonAsTheCallReturns)
    {
        WriterSetup s;
        // On hold, the registry goes on using the units it was given after each call has returned.
        s.registry.Hold();
        {
            // The units are freed at different moments: the object right after its call, the patch
            // after the update, and the key, which two calls share, at the end of the scope.
            UnitPtr object = ItemUnit(*MakeItem(kA, u"a", {kB}));
            UnitPtr key = KeyUnit(kA);
            UnitPtr patch = Por::Util::MakePackedDiff(*object, *ItemUnit(*MakeItem(kA, u"b", {kB})), Factory());
            s.writer->Register(*object);
            object.reset();
            s.writer->Update(*key, *patch);
            patch.reset();
            s.writer->Unregister(*key);
        }
        // All three writes must still be open here, or the reads below would not happen after the
        // caller's units are gone.
        ASSERT_EQ(s.registry.HeldCount(), 3U);
        // Each completion first reads the units the registry was given.
        while (s.registry.CompleteHeld())
        {
        }
        s.Drain();
        EXPECT_EQ(s.registry.Operations(), "register;update;unregister;");
    }

    TEST(ObjectWriterCommands, EachCommandWritesTheStoredFormsOfItsItems)
    {
        // The two items have different keys, kA and kC, so the test can tell which of them the
        // update uses as its address.
        const ItemPtr before = MakeItem(kA, u"a", {kB}, Comp(Prop("x", Val(1))), u"A");
        const ItemPtr after = MakeItem(kC, u"c", {kB}, Comp(Prop("x", Val(2))), u"C");
        WriterSetup s;
        Cmd::Register(*before, Factory()).Execute(*s.writer);
        Cmd::Update(*before, *after, Factory()).Execute(*s.writer);
        Cmd::Unregister(kB, Factory()).Execute(*s.writer);

        EXPECT_EQ(s.registry.Operations(), "register;update;unregister;");
        const std::vector<RecordingObjectRegistry::Call> calls = s.registry.Calls();
        ASSERT_EQ(calls.size(), 3U);
        EXPECT_TRUE(Equal(*calls[0].object, *ItemUnit(*before)));
        // An update addresses the object by the old item's key.
        EXPECT_TRUE(Equal(*calls[1].key, *KeyUnit(kA)));
        EXPECT_TRUE(
            Equal(*calls[1].patch, *Por::Util::MakePackedDiff(*ItemUnit(*before), *ItemUnit(*after), Factory())));
        // Makes sure the comparison above was not between two empty diffs.
        EXPECT_FALSE(Por::Util::IsEmptyDiff(*calls[1].patch));
        EXPECT_TRUE(Equal(*calls[2].key, *KeyUnit(kB)));
        s.Drain();
    }

    TEST(ObjectWriterCommands, AnUpdateOfItemsWithEqualUnitsStillWrites)
    {
        WriterSetup s;
        const ItemPtr item = MakeItem(kA, u"a", {kB}, Comp(Prop("x", Val(1))));
        // The clone is a separate item with equal content, so the diff comes out empty. The
        // command still has to write it and not skip the call.
        Cmd::Update(*item, *item->Clone(), Factory()).Execute(*s.writer);
        const std::vector<RecordingObjectRegistry::Call> calls = s.registry.Calls();
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].operation, Operation::Update);
        EXPECT_TRUE(Por::Util::IsEmptyDiff(*calls[0].patch));
        // An empty diff carries both traits: it is still marked as a packed diff and, in addition,
        // as an empty one.
        EXPECT_TRUE(Por::Util::HasTrait(*calls[0].patch, "PackedDiff"));
        EXPECT_TRUE(Por::Util::HasTrait(*calls[0].patch, "EmptyDiff"));
        s.Drain();
    }

    TEST(ObjectWriterCommands, ACommandExecutedTwiceWritesTwiceWithFreshCopies)
    {
        const ItemPtr before = MakeItem(kA, u"a", {kB});
        const ItemPtr after = MakeItem(kA, u"b", {kB});
        WriterSetup s;
        // Holding keeps all the copies alive together. If a write ended early, its unit's address
        // could be used again and the pointer count below would come out too low.
        s.registry.Hold();
        Cmd::Register registration(*before, Factory());
        Cmd::Update update(*before, *after, Factory());
        Cmd::Unregister removal(kA, Factory());
        for (ObjectWriterCommand* command : std::vector<ObjectWriterCommand*>{&registration, &update, &removal})
        {
            command->Execute(*s.writer);
            command->Execute(*s.writer);
        }
        EXPECT_EQ(s.registry.Operations(), "register;register;update;update;unregister;unregister;");
        const std::vector<RecordingObjectRegistry::Call> calls = s.registry.Calls();
        ASSERT_EQ(calls.size(), 6U);
        // All six are running at once: every unit handed over is its own.
        std::set<const Por::View::Unit*> given;
        for (const RecordingObjectRegistry::Call& call : calls)
        {
            // The second slot is filled for updates only, where it holds the patch, so it is
            // tested before it is added.
            given.insert(call.given[0]);
            if (call.given[1])
                given.insert(call.given[1]);
        }
        // Two registrations give 2 units, two updates give a key and a patch each, which makes 4,
        // and two removals give 2 more: 8 distinct pointers.
        EXPECT_EQ(given.size(), 8U);
        // Equal commands are neighbours, so calls 0 and 1, 2 and 3, and 4 and 5 are compared. Only
        // registrations have an object; the other pairs are compared by key.
        for (std::size_t i = 0; i < calls.size(); i += 2)
        {
            const Por::View::Unit& first = calls[i].object ? *calls[i].object : *calls[i].key;
            const Por::View::Unit& second = calls[i + 1].object ? *calls[i + 1].object : *calls[i + 1].key;
            EXPECT_TRUE(Equal(first, second)) << i;
        }
        while (s.registry.CompleteHeld())
        {
        }
        s.Drain();
    }

    TEST(ObjectWriterCommands, ACompositeRunsItsCommandsInOrderAndIgnoresEmptyOnes)
    {
        const ItemPtr item = MakeItem(kA, u"a", {kB});
        WriterSetup s;
        Cmd::CompositeCommand composite;
        CommandPtr none;
        composite.Add(none);
        CommandPtr unregister(new Cmd::Unregister(kB, Factory()));
        composite.Add(unregister);
        // Add has taken the command over, so the caller's pointer is empty and the composite is
        // the one to free it.
        EXPECT_FALSE(unregister.get());
        composite.Add(CommandPtr(new Cmd::Register(*item, Factory())));
        composite.Add(CommandPtr());
        composite.Add(CommandPtr(new Cmd::Update(*item, *MakeItem(kA, u"b", {kB}), Factory())));
        Cmd::CompositeCommand nested;
        nested.Add(CommandPtr(new Cmd::Unregister(kA, Factory())));
        // A composite with no commands is itself a valid command and adds no operation to the log.
        composite.Add(CommandPtr(new Cmd::CompositeCommand()));
        composite.Execute(*s.writer);
        EXPECT_EQ(s.registry.Operations(), "unregister;register;update;");
        // Run on its own, after the first composite, so its removal is the last entry in the log.
        nested.Execute(*s.writer);
        EXPECT_EQ(s.registry.Operations(), "unregister;register;update;unregister;");

        Cmd::CompositeCommand empties;
        empties.Add(CommandPtr());
        empties.Add(CommandPtr());
        empties.Execute(*s.writer);
        // Three writes came from the first composite and one from the nested one; the empty
        // composite adds nothing.
        EXPECT_EQ(s.registry.Calls().size(), 4U);
        s.Drain();
    }

    // Records its runs and its end in a shared log; may throw when run.
    class LoggedCommand : public ObjectWriterCommand
    {
    public:
        // Keeps a reference to the log, which therefore has to outlive the command, as its
        // destructor still writes to it.
        LoggedCommand(std::string& log, char name, bool throws = false) : m_log(log), m_name(name), m_throws(throws) {}
        ~LoggedCommand() { m_log += std::string("free ") + m_name + ";"; }

        void Execute(ObjectWriter&) override
        {
            // Logged before the throw, so a command that fails still shows that it was run.
            m_log += std::string("run ") + m_name + ";";
            if (m_throws)
                throw std::runtime_error("failed");
        }

    private:
        std::string& m_log;
        const char m_name;
        const bool m_throws;
    };

    TEST(ObjectWriterCommands, ACompositeRunOnceFreesEachCommandAsSoonAsItHasRun)
    {
        WriterSetup s;
        std::string log;
        {
            Cmd::CompositeCommand composite;
            composite.Add(CommandPtr(new LoggedCommand(log, 'a')));
            // This command leaves no mark in the log, so its run is checked through the registry's
            // operations instead.
            composite.Add(CommandPtr(new Cmd::Unregister(kA, Factory())));
            composite.Add(CommandPtr(new LoggedCommand(log, 'b')));
            composite.ExecuteOnce(*s.writer);
            // Had the commands been freed together at the end, the log would read "run a;run
            // b;free a;free b;".
            EXPECT_EQ(log, "run a;free a;run b;free b;");
            EXPECT_EQ(s.registry.Operations(), "unregister;");
            // The composite is empty after its single run, so neither way of executing it again
            // may repeat a command or touch a freed one.
            composite.ExecuteOnce(*s.writer);
            composite.Execute(*s.writer);
            EXPECT_EQ(log, "run a;free a;run b;free b;");
        }
        log.clear();
        {
            Cmd::CompositeCommand composite;
            composite.Add(CommandPtr(new LoggedCommand(log, 'a')));
            composite.Add(CommandPtr(new LoggedCommand(log, 'b', true)));
            composite.Add(CommandPtr(new LoggedCommand(log, 'c')));
            EXPECT_THROW(composite.ExecuteOnce(*s.writer), std::runtime_error);
            // The command that threw has already been freed when the exception arrives here, and
            // the one after it has been neither run nor freed.
            EXPECT_EQ(log, "run a;free a;run b;free b;");
            // What did not run stays and runs next time.
            composite.ExecuteOnce(*s.writer);
            // The second run starts at c: a, which succeeded, and b, which threw, are both gone
            // from the composite.
            EXPECT_EQ(log, "run a;free a;run b;free b;run c;free c;");
        }
        EXPECT_EQ(s.registry.Operations(), "unregister;");
        s.Drain();
    }

    // Traces at every level are caught, so "nothing else" includes the
    // writer's destruction.
    struct TracedSetup : WriterSetup
    {
        // Being members of the derived struct, these end before the writer in the base does. A
        // test therefore has to call Drain before it takes the traces, or the writer's destruction
        // would go uncaught.
        TestSupport::TraceLevelScope level{Common::kTraceDebug};
        TestSupport::TraceCapture traces{true};
    };

    TEST(ObjectWriter, AWriteFailingAtOnceIsTracedOnceAtLevelThree)
    {
        TracedSetup s;
        // The registry now reports this failure within the call that starts the write, before
        // Register returns.
        s.registry.CompleteAtOnce(Common::Error(0x51, kWriteFailedCode, "refused"));
        s.writer->Register(*ItemUnit(*MakeItem(kA, u"a", {kB})));
        s.Drain();
        const std::vector<TestSupport::CapturedTrace> traces = s.traces.Take();
        ASSERT_EQ(traces.size(), 1U);
        EXPECT_EQ(traces[0].level, Common::kTraceWarning);
        // A failure within the call is traced as a chain of two codes: a description in front,
        // then the write's own error.
        EXPECT_THAT(traces[0].error, TestSupport::ChainIs(Async::kDescriptionCode, kWriteFailedCode));
    }

    TEST(ObjectWriter, AWriteFailingLaterIsTracedOnceAtLevelThree)
    {
        TracedSetup s;
        s.registry.Hold();
        s.writer->Unregister(*KeyUnit(kA));
        s.writer->Unregister(*KeyUnit(kB));
        // Held writes complete oldest first, so the removal of kA fails and that of kB succeeds.
        // The single trace expected below belongs to the first.
        EXPECT_TRUE(s.registry.CompleteHeld(Common::Error(0x52, kWriteFailedCode, "refused")));
        EXPECT_TRUE(s.registry.CompleteHeld());
        s.Drain();
        const std::vector<TestSupport::CapturedTrace> traces = s.traces.Take();
        ASSERT_EQ(traces.size(), 1U);
        EXPECT_EQ(traces[0].level, Common::kTraceWarning);
        // Here the chain has the write's own code alone, unlike that of a write that fails within
        // the call.
        EXPECT_THAT(traces[0].error, TestSupport::ChainIs(kWriteFailedCode));
    }

    TEST(ObjectWriter, SuccessfulWritesTraceNothing)
    {
        TracedSetup s;
        s.writer->Register(*ItemUnit(*MakeItem(kA, u"a", {kB})));
        s.writer->Unregister(*KeyUnit(kA));
        s.Drain();
        EXPECT_TRUE(s.traces.Take().empty());
    }

    TEST(ObjectWriter, DestructionWithNothingRunningReturnsAtOnce)
    {
        TracedSetup s;
        s.Drain();
        // The first drain left the pointer null. A second writer on the same registry covers the
        // other case, in which writes were made but have all completed.
        s.writer.reset(new ObjectWriter(s.registry, Factory()));
        s.writer->Register(*ItemUnit(*MakeItem(kA, u"a", {kB})));
        // Every write has completed: nothing is left to wait for.
        s.Drain();
        EXPECT_TRUE(s.traces.Take().empty());
    }

    TEST(ObjectWriter, ItsDescriptionNamesTheWriter)
    {
        ObjectWriter::ObjectWriterDescription first;
        ObjectWriter::ObjectWriterDescription second;
        EXPECT_EQ(first.Describe().text, TestSupport::MessageText(Common::Msg::PvkObjectWriter));
        EXPECT_FALSE(first.Describe().text.empty());
        // The id belongs to each description object and not to the kind of writer, so two of them
        // differ although both describe the same thing.
        EXPECT_NE(first.GetId(), second.GetId());
    }

    // Completes the held writes with the results, oldest first, as the
    // watching thread is about to block: single-threaded, the wait then
    // ends at once, and only once the writes it waits for have completed.
    class CompleteHeldBeforeBlocking : public Async::ScopedSynchronizationCallback
    {
    public:
        // The results are copied into the object, as they are used up by the first block.
        CompleteHeldBeforeBlocking(RecordingObjectRegistry& registry, const std::vector<Common::Error>& results)
            : m_registry(registry), m_results(results)
        {
        }

        bool Synchronize(std::uint32_t) override
        {
            // Counts each time the wait is about to block, so a test can tell an await that had to
            // wait from one that found everything done.
            ++blocked;
            for (const Common::Error& result : m_results)
                EXPECT_TRUE(m_registry.CompleteHeld(result));
            // Cleared so that a further block would only be counted and would not try to complete
            // writes that are no longer held.
            m_results.clear();
            return false;
        }

        int blocked = 0;

    private:
        RecordingObjectRegistry& m_registry;
        std::vector<Common::Error> m_results;
    };

    // What the watching thread decides is watched wherever it runs, and what
    // it throws reaches the watch; another thread's decisions are not.
    TEST(ObjectWriter, AWatchAwaitsTheDecisionsOfItsThreadWhereverTheyRun)
    {
        const UnitPtr first = ItemUnit(*MakeItem(kA, u"a", {kB}));
        const UnitPtr second = ItemUnit(*MakeItem(kB, u"b", {kA}));
        const Common::Error refused(0x53, kWriteFailedCode, "refused");
        {
            // Another thread's decision fails its write; this thread's,
            // run by another thread, is still held when the watch awaits.
            WriterSetup s;
            s.registry.Hold();
            s.writer->WatchWrites();
            // Made after WatchWrites and on the watching thread, and so watched. What counts is
            // the thread that calls Decide, not the one that later calls Run.
            const ObjectWriter::Decision mine = s.writer->Decide();
            std::unique_ptr<ObjectWriter::Decision> theirs;
            // Joined at once, so the decision is ready for use below; it is kept on the heap
            // because it has to outlive the thread that made it.
            std::thread([&] { theirs.reset(new ObjectWriter::Decision(s.writer->Decide())); }).join();
            // The threads are crossed on purpose: this thread runs the other's decision, and
            // another thread runs this one's. It also fixes the order of the held writes, with the
            // unwatched one first.
            theirs->Run([&] { s.writer->Register(*first); });
            std::thread([&] { mine.Run([&] { s.writer->Register(*second); }); }).join();
            // Run once: a second run is not watched again.
            mine.Run([] {});
            // Paired oldest first, "refused" goes to the other thread's write and the success to
            // this thread's. The await can then succeed only if it leaves the other thread's
            // failure out.
            CompleteHeldBeforeBlocking complete(s.registry, {refused, Common::Error()});
            EXPECT_TRUE(s.writer->AwaitWatchedWrites().Succeeded());
            // One block shows that the await really waited for the held write and did not return
            // early.
            EXPECT_EQ(complete.blocked, 1);
            s.Drain();
        }
        {
            // A decision that throws as it runs: its exception comes back
            // to the watch, not to whoever ran it; a failed write after it
            // does not hide it.
            WriterSetup s;
            s.registry.Hold();
            s.writer->WatchWrites();
            const ObjectWriter::Decision throwing = s.writer->Decide();
            const ObjectWriter::Decision failing = s.writer->Decide();
            std::thread([&] {
                EXPECT_NO_THROW(throwing.Run([] { throw std::runtime_error("no start"); }));
                // This write is held and then refused, so the watch has both an exception and a
                // failed write to report; the exception must win.
                failing.Run([&] { s.writer->Register(*first); });
            }).join();
            CompleteHeldBeforeBlocking complete(s.registry, {refused});
            EXPECT_THROW(s.writer->AwaitWatchedWrites(), std::runtime_error);
            s.Drain();
        }
        {
            // A decision dropped unrun, as by a queue that threw at its
            // caller, holds back no await.
            WriterSetup s;
            s.writer->WatchWrites();
            {
                // Never run, and destroyed at the end of this scope, before the await begins.
                const ObjectWriter::Decision dropped = s.writer->Decide();
            }
            CompleteHeldBeforeBlocking complete(s.registry, {});
            EXPECT_TRUE(s.writer->AwaitWatchedWrites().Succeeded());
            // Zero shows that the await had nothing to wait for, where a decision still counted as
            // pending would have made it block.
            EXPECT_EQ(complete.blocked, 0);
            s.Drain();
        }
    }
}
