// The writer over the landed storage registry of a memory store: the
// registry the data-management core commits through.

#include "updates/UpdateSamples.h"

#include "dml/store/MemoryStoreSamples.h"

#include "dml/store/CoreStorage.h"
#include "items/InstanceUnits.h"
#include "items/ItemUnits.h"
#include "updates/ObjectWriter.h"
#include "updates/ObjectWriterCommands.h"
#include "updates/UpdateNotifier.h"
#include "updates/UpdateRecords.h"

#include "support/AllocationFailure.h"

#include "support/BoundedWait.h"
#include "support/RecordingCommitHandler.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using namespace UpdateSamples;

    using Qarn::Pvk::ObjectWriter;
    using Qarn::Pvk::ObjectWriterCommand;

    namespace Cmd = Qarn::Pvk::ObjectWriterCmd;

    typedef std::auto_ptr<ObjectWriterCommand> CommandPtr;

    // Member order matters here: the writer is declared last and so is destroyed first, while the
    // storage, the provider and the memory store it works on still exist.
    struct StoreSetup
    {
        StoreSetup()
            : provider(*memory.store, Factory()),
              storage(provider.CreateStorage(commits)),
              writer(new ObjectWriter(*storage, Factory()))
        {
        }

        // Destroying the writer is what drains it. The pointer is null afterwards, so no command
        // may be executed on this setup after the call.
        void Drain()
        {
            TestSupport::FinishWithin(std::chrono::seconds(10), [this] { writer.reset(); });
        }

        // Every stored item in its text form, sorted.
        std::vector<std::string> StoredItems()
        {
            // Reading takes a transaction of its own, so no other one may be open on the store
            // when this is called.
            StoreSamples::TransactionPtr transaction = memory.Begin();
            StoreSamples::Collector collector;
            EXPECT_TRUE(StoreSamples::Done([&](Async::ActionHandler& h) {
                return transaction->Select(StoreSamples::Spec(Comp()), collector, h);
            }).IsEmpty());
            std::vector<std::string> items;
            for (const SharedUnit& object : collector.objects)
                items.push_back(ItemText(*Qarn::Zel::UnitToItem(*object, Factory())));
            // Sorted so that a comparison does not depend on the order in which the store selects
            // its objects.
            std::sort(items.begin(), items.end());
            return items;
        }

        // Declared ahead of the writer, so the capture is already on when the writer is built and
        // still on if the writer is destroyed with the setup.
        TestSupport::TraceLevelScope level{Common::kTraceDebug};
        TestSupport::TraceCapture traces{true};
        StoreSamples::MemoryStore memory;
        TestSupport::RecordingCommitHandler commits;
        Dml::CoreStorageProvider provider;
        std::auto_ptr<Dml::Storage> storage;
        std::auto_ptr<ObjectWriter> writer;
    };

    ItemPtr ItemA(const Common::WString& name) { return MakeItem(kA, u"a", {kC}, Comp(Prop("x", Val(1))), name); }

    TEST(ObjectWriterStore, RegisterUpdateAndUnregisterLandInTheStoreOnceDrained)
    {
        StoreSetup s;
        // The item passed in is a temporary that is gone after this statement. Of the four writes
        // only the renamed first item remains, since the second is registered and then removed
        // again.
        Cmd::Register(*ItemA(u"first"), Factory()).Execute(*s.writer);
        Cmd::Register(*MakeItem(kB, u"b", {kC}), Factory()).Execute(*s.writer);
        Cmd::Update(*ItemA(u"first"), *ItemA(u"second"), Factory()).Execute(*s.writer);
        Cmd::Unregister(kB, Factory()).Execute(*s.writer);
        s.Drain();
        EXPECT_EQ(s.StoredItems(), std::vector<std::string>{ItemText(*ItemA(u"second"))});
        EXPECT_TRUE(s.traces.Take().empty());
    }

    TEST(ObjectWriterStore, QueuedWritesUseTheWritersCopiesOnceTheCallersAreGone)
    {
        StoreSetup s;
        {
            // The store grants one transaction at a time: the writes wait.
            StoreSamples::TransactionPtr blocking = s.memory.Begin();
            {
                // The composite, its commands and their items all end with this inner scope, while
                // the blocking transaction is still open. The queued writes can then use only what
                // the writer has kept.
                Cmd::CompositeCommand composite;
                composite.Add(CommandPtr(new Cmd::Register(*ItemA(u"first"), Factory())));
                composite.Add(CommandPtr(new Cmd::Register(*MakeItem(kB, u"b", {kC}), Factory())));
                composite.Add(CommandPtr(new Cmd::Update(*ItemA(u"first"), *ItemA(u"second"), Factory())));
                composite.Add(CommandPtr(new Cmd::Unregister(kB, Factory())));
                composite.Execute(*s.writer);
            }
            // Still empty: none of the four writes has reached its commit, which proves that they
            // really were waiting when their commands were freed.
            EXPECT_EQ(s.commits.calls, "");
        }
        // Dropping the blocking transaction ran the queued writes.
        EXPECT_EQ(s.commits.calls, "pre;post;pre;post;pre;post;pre;post;");
        s.Drain();
        EXPECT_EQ(s.StoredItems(), std::vector<std::string>{ItemText(*ItemA(u"second"))});
        EXPECT_TRUE(s.traces.Take().empty());
    }

    TEST(ObjectWriterStore, AWriteTheStoreRefusesIsTracedAndTheOthersLand)
    {
        StoreSetup s;
        Cmd::Register(*ItemA(u"first"), Factory()).Execute(*s.writer);
        // Not stored: the update finds no object.
        Cmd::Update(*MakeItem(kB, u"b", {kC}), *MakeItem(kB, u"c", {kC}), Factory()).Execute(*s.writer);
        // Issued after the refused update, to show that a failed write does not stop the ones that
        // follow it.
        Cmd::Update(*ItemA(u"first"), *ItemA(u"second"), Factory()).Execute(*s.writer);
        s.Drain();
        EXPECT_EQ(s.StoredItems(), std::vector<std::string>{ItemText(*ItemA(u"second"))});
        const std::vector<TestSupport::CapturedTrace> traces = s.traces.Take();
        // Three writes were made and one was refused, so exactly one trace is expected; the two
        // that landed leave none.
        ASSERT_EQ(traces.size(), 1U);
        EXPECT_EQ(traces[0].level, Common::kTraceWarning);
    }

    // The instance reference carries "ForeignKey": the object is still
    // identified by its own key only.
    TEST(ObjectWriterStore, AnItemWithAnInstanceReferenceIsFoundByItsKey)
    {
        // Both states are built with the same key and the same reference and differ only in name,
        // so the update has to find the stored object although its data holds a second key.
        const auto instanceItem = [](const Common::WString& name) {
            UnitPtr data = Comp(Prop("x", Val(1)));
            Qarn::Zel::AddInstanceReference(*data, Qarn::Zel::InstanceReference(GuidOf(kG2), 7, true), Factory());
            return MakeItem(kA, u"a", {kC}, data, name);
        };
        StoreSetup s;
        Cmd::Register(*instanceItem(u"first"), Factory()).Execute(*s.writer);
        Cmd::Update(*instanceItem(u"first"), *instanceItem(u"second"), Factory()).Execute(*s.writer);
        // Read before the drain: with no transaction in the way, both writes have landed by the
        // time Execute returns.
        EXPECT_EQ(s.StoredItems(), std::vector<std::string>{ItemText(*instanceItem(u"second"))});
        Cmd::Unregister(kA, Factory()).Execute(*s.writer);
        s.Drain();
        EXPECT_TRUE(s.StoredItems().empty());
        EXPECT_TRUE(s.traces.Take().empty());
    }

    // Global because the hook is a plain function pointer, which cannot capture a test's local
    // variables.
    std::unique_ptr<TestSupport::AllocationFailureInjector> g_failures;

    // Runs as a command is about to start and ends the injection there, so the write itself
    // allocates normally. Calling it with no injector in place does nothing.
    void StopFailures() { g_failures.reset(); }

    // Allocations fail while the notifier builds the second state's write,
    // at each point in turn, not while the write runs. Whether the build
    // threw or not, each update diffs from what the store holds: the third
    // state drops the property the second one added.
    TEST(ObjectWriterStore, ANotifierDiffsFromTheStoredItemAfterABuildThatFailed)
    {
        const auto state = [](const Common::WString& name, bool withY) {
            return MakeItem(
                kA, u"a", {kC}, withY ? Comp(Prop("x", Val(1)), Prop("y", Val(2))) : Comp(Prop("x", Val(1))), name);
        };
        const auto notify = [](Qarn::Pvk::UpdateNotifier& notifier, ItemPtr item) {
            notifier.Notify(Qarn::Pvk::RewriteItem(ItemID(1U), item, Factory()));
        };
        Qarn::Pvk::Testing::SetBeforeCommandStart(&StopFailures);
        bool built = false;
        // Each round moves the failing allocation one further on and starts with a fresh store.
        // The loop ends with the first round in which Notify gets through without throwing, so the
        // successful case is tested too.
        for (std::size_t skip = 0; !built; ++skip)
        {
            SCOPED_TRACE(skip);
            StoreSetup s;
            {
                // The notifier works on the writer, so it lives in an inner scope that ends before
                // the drain destroys the writer.
                Qarn::Pvk::DmlBasedUpdateNotifier notifier(*s.writer, Factory());
                Qarn::Pvk::UpdateNotifier& plain = notifier;
                notify(plain, state(u"first", false));
                {
                    // The item and its record are built before the injector is created, so only
                    // allocations made inside Notify can fail.
                    ItemPtr item = state(u"second", true);
                    const Qarn::Pvk::RewriteItem second(ItemID(1U), item, Factory());
                    g_failures.reset(new TestSupport::AllocationFailureInjector(skip, 1U));
                    try
                    {
                        plain.Notify(second);
                        built = true;
                    }
                    catch (const std::bad_alloc&)
                    {
                    }
                    // Needed on both paths: if the build threw, no command may have started and
                    // the hook has not ended the injection. The checks below allocate as well.
                    g_failures.reset();
                }
                // A failed build must leave the first state, without "y", in the store; a finished
                // one must have stored the second, with "y".
                EXPECT_EQ(
                    s.StoredItems(), std::vector<std::string>{ItemText(*state(built ? u"second" : u"first", built))});
                // The diff needs the right base. After a failed build that is still the first
                // state, with "x" only; after a finished one it is the second, and the patch then
                // has to remove "y".
                notify(plain, state(u"third", false));
            }
            s.Drain();
            EXPECT_EQ(s.StoredItems(), std::vector<std::string>{ItemText(*state(u"third", false))});
            EXPECT_TRUE(s.traces.Take().empty());
        }
        // The hook is not tied to the lifetime of any object here, so it is taken out by hand
        // before other tests run commands.
        Qarn::Pvk::Testing::SetBeforeCommandStart(nullptr);
    }
}
