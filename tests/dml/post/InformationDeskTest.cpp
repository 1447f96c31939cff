/*
 * Tests reports that run inside an open transaction, so they show changes not yet committed. A
 * report turns its selection into a query on the transaction, the objects found go to a reader,
 * and the handler receives the outcome. Real in-memory transactions check the contents; wrapped
 * ones count the queries or replace their result.
 */
#include "dml/store/CommitPathSamples.h"

#include "dml/post/InformationDesk.h"
#include "dml/store/TransactionBridge.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

using namespace StoreSamples;

namespace
{
    class ReportCollector : public Dml::ReportReader
    {
    public:
        // Keeps only the id, so nothing refers to the object after the call.
        void Read(const Por::View::Unit& object) override { ids.push_back(IdOf(object)); }

        std::vector<std::uint32_t> ids;
    };

    // Runs one report to its end and returns the ids found. They are sorted, so the expectations
    // do not depend on the order in which the store delivers objects.
    std::vector<std::uint32_t> ReportIds(Dml::InformationDesk& desk, UnitPtr selection)
    {
        ReportCollector reader;
        const Dml::ViewSpec specification(Share(selection), SharedUnit());
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return desk.Report(specification, reader, h); }).IsEmpty());
        std::sort(reader.ids.begin(), reader.ids.end());
        return reader.ids;
    }
}

TEST(TransactionInformationDeskTest, SeesWhatTheBridgeRegisteredBeforeTheCommit)
{
    MemoryStore memory;
    Seed(memory, {{1, 1}});
    {
        TransactionPtr transaction = memory.Begin();
        // The bridge writes to the transaction that the desk reads from, which is why each change
        // shows up in the next report without a commit.
        Dml::TransactionBridge bridge(*transaction);
        Dml::TransactionInformationDesk desk(*transaction, Factory());
        const UnitPtr object = Object(2, 0, 2);
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return bridge.Register(*object, h); }).IsEmpty());
        EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), ReportIds(desk, Comp()));

        const UnitPtr key = Key(1);
        const UnitPtr patch = Patch(1, 1, 4);
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return bridge.Update(*key, *patch, h); }).IsEmpty());
        // Only object 1 was patched to 4, so the narrower selection must leave out object 2, which
        // the report before still included.
        EXPECT_EQ((std::vector<std::uint32_t>{1}), ReportIds(desk, Comp(Prop("score", Val(4)))));
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return bridge.Unregister(*key, h); }).IsEmpty());
        EXPECT_EQ((std::vector<std::uint32_t>{2}), ReportIds(desk, Comp()));
    }
    // Never committed.
    EXPECT_EQ((std::vector<std::uint32_t>{1}), StoredIds(memory));
}

TEST(TransactionInformationDeskTest, ASelectionByObjectIDIsServedBySelectByObject)
{
    MemoryStore memory;
    Seed(memory, {{1, 1}, {2, 2}});
    TransactionPtr inner = memory.Begin();
    InnerCalls calls;
    CountingTransaction transaction(inner, calls);
    Dml::TransactionInformationDesk desk(transaction, Factory());

    // The selection names object 2 by its id, so it is answered by one lookup and no general
    // select.
    EXPECT_EQ((std::vector<std::uint32_t>{2}), ReportIds(desk, With(Key(2), "ObjectID", Nil())));
    EXPECT_EQ(1, calls.byObject);
    EXPECT_EQ(0, calls.selects);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), ReportIds(desk, Comp()));
    // The unrestricted report adds the first general select; both counters belong to the same
    // transaction and keep adding up.
    EXPECT_EQ(1, calls.selects);
}

TEST(TransactionInformationDeskTest, TheReportJobDescribesItself)
{
    MemoryStore memory;
    TransactionPtr transaction = memory.Begin();
    Dml::TransactionInformationDesk desk(*transaction, Factory());
    ReportCollector reader;
    TestSupport::RecordingHandler handler;
    const JobPtr job = desk.Report(Dml::ViewSpec(Share(Comp()), SharedUnit()), reader, handler);
    ASSERT_TRUE(job);
    EXPECT_EQ(0x40077E01F25DB41EULL, job->Describe().GetLineTag());
}

namespace
{
    // A transaction whose Select runs the given action instead.
    class ActingTransaction : public Dml::DelegatingObjectStoreTransaction
    {
    public:
        ActingTransaction(TransactionPtr& inner, Async::Action& select)
            : Dml::DelegatingObjectStoreTransaction(inner), m_select(select)
        {
        }

        // Neither the specification nor the consumer is used: the reader receives no objects, and
        // the outcome is that of the action alone.
        JobPtr Select(const Dml::ReportSpecification&, Dml::ObjectConsumer&, Async::ActionHandler& handler) const override
        {
            return m_select.Execute(handler);
        }

    private:
        // Not owned; the action must outlive the transaction.
        Async::Action& m_select;
    };
}

// The desk adds no record: the transaction's error arrives unchanged whether
// the selection fails inside its start or later.
TEST(TransactionInformationDeskTest, ASelectionsErrorReachesTheCallerUnchanged)
{
    const Common::Error failure(0x51ULL, 0xAB0007U, "select failed");
    for (const bool late : {false, true})
    {
        SCOPED_TRACE(late ? "later" : "during the start");
        MemoryStore memory;
        TransactionPtr inner = memory.Begin();
        TestSupport::SyncAction atOnce(failure);
        TestSupport::ManualAction held;
        // The two actions have different types; the cast gives the conditional a common base
        // reference, so the chosen action is used itself and not copied.
        ActingTransaction transaction(inner, late ? static_cast<Async::Action&>(held) : atOnce);
        Dml::TransactionInformationDesk desk(transaction, Factory());
        ReportCollector reader;
        TestSupport::RecordingHandler handler;
        // The job is held until the end of the round, so the later selection is not dropped before
        // it completes.
        const JobPtr job = desk.Report(Dml::ViewSpec(Share(Comp()), SharedUnit()), reader, handler);
        // In the late case the failure comes after Report has returned; in the other the action
        // has already failed inside the call.
        if (late)
            held.Complete(failure);
        ASSERT_EQ(1, handler.GetCount());
        EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(TestSupport::ErrorIs(0xAB0007U, TestSupport::LineTagIs(0x51ULL))));
    }
}
