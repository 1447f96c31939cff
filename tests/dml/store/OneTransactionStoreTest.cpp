/*
 * Checks that a store lets one transaction in at a time, and that later starts wait their turn
 * until the holder commits or is deleted. The order of events is the main subject: handlers and
 * transactions write to a shared Log, which is then compared as a whole. ScriptedStore opens
 * logging transactions with the results its script sets, Begun bundles one start with all it
 * needs, and Fixture ties store, log and a manual service together. A Log must outlive the
 * handlers and transactions that write to it.
 */
#include "dml/store/MemoryStoreSamples.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "dml/store/OneTransactionStore.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

#include <deque>

using namespace StoreSamples;

namespace
{
    typedef std::vector<std::string> Log;

    const std::uint32_t kFailureCode = 0x00AB0001;
    // The failed-open test looks for line tag 0x77 as well as the code, so an error built anew on
    // the way would be noticed.
    const Common::Error Failure() { return Common::Error(0x77, kFailureCode, "failed"); }

    // Logs "<label> <result>" when completed, the whole chain as
    // TestSupport::ResultName writes it.
    class LoggingHandler : public Async::ActionHandler
    {
    public:
        LoggingHandler(Log& log, const std::string& label) : m_log(log), m_label(label), m_count(0) {}

        void Complete(const Common::Error& result) override
        {
            // Counting shows both a start that is still waiting (0) and one completed twice (2).
            ++m_count;
            m_result = result;
            m_log.push_back(m_label + " " + TestSupport::ResultName(result));
        }

        int GetCount() const { return m_count; }
        const Common::Error& GetResult() const { return m_result; }

    private:
        Log& m_log;
        std::string m_label;
        int m_count;
        Common::Error m_result;
    };

    // A transaction that logs its deletion and whose Commit has a fixed result.
    class LoggingTransaction : public InertModifications<Dml::ObjectStoreTransaction>
    {
    public:
        // The default commit result is the empty error, which Commit reports as success.
        LoggingTransaction(Log& log, const std::string& name, const Common::Error& commitResult = Common::Error())
            : m_log(log), m_name(name), m_commitResult(commitResult)
        {
        }
        // The entry shows whether the transaction dies before or after the next start is granted.
        ~LoggingTransaction() override { m_log.push_back(m_name + " deleted"); }

        JobPtr Select(const Dml::ReportSpecification&, Dml::ObjectConsumer&, Async::ActionHandler& h) const override
        {
            // Succeeds without calling the consumer, so a selection gives no objects.
            return Async::CompleteWithSuccess(h);
        }
        JobPtr SelectCounter(
            const Dml::ReportSpecification&, Dml::ObjectConsumer&, Async::ActionHandler& h) const override
        {
            return Async::CompleteWithSuccess(h);
        }
        JobPtr SelectObjects(
            const Dml::ReportSpecification&, Dml::ObjectConsumer&, Async::ActionHandler& h) const override
        {
            return Async::CompleteWithSuccess(h);
        }
        JobPtr OpenIterator(const Dml::ReportSpecification&, std::auto_ptr<Dml::ObjectIterator>&,
            Async::ActionHandler& h) const override
        {
            // The iterator slot stays as it was, despite the success.
            return Async::CompleteWithSuccess(h);
        }
        JobPtr SelectByObject(const Por::View::Unit&, Dml::ObjectConsumer&, Async::ActionHandler& h) const override
        {
            return Async::CompleteWithSuccess(h);
        }
        JobPtr Commit(Async::ActionHandler& h) override
        {
            // Logged before the handler is completed, so this entry precedes all that the
            // completion sets off.
            m_log.push_back(m_name + " commit");
            return m_commitResult.IsEmpty() ? Async::CompleteWithSuccess(h)
                                            : Async::CompleteWithError(h, m_commitResult);
        }

    private:
        Log& m_log;
        std::string m_name;
        Common::Error m_commitResult;
    };

    // Opens logging transactions "t1", "t2", ... as its script says.
    class ScriptedStore : public Dml::OneTransactionStore
    {
    public:
        struct Open
        {
            // Fill the slot even when failing.
            bool fill;
            Common::Error result;
            Common::Error commitResult;
        };

        explicit ScriptedStore(Log& log) : m_log(log), m_opened(0) {}

        JobPtr OpenTransaction(TransactionPtr& transaction, Async::ActionHandler& handler) override
        {
            // With no script left, an open succeeds, fills the slot and gives a transaction whose
            // commit succeeds.
            Open open = {true, Common::Error(), Common::Error()};
            if (!script.empty())
            {
                open = script.front();
                script.pop_front();
            }
            // Every open takes a number, also one that fails or fills nothing: after two failed
            // opens the next transaction is t3.
            const std::string name = "t" + std::to_string(++m_opened);
            // The slot is filled before the handler is completed, because completion may use the
            // transaction at once.
            if (open.fill)
                transaction.reset(new LoggingTransaction(m_log, name, open.commitResult));
            return open.result.IsEmpty() ? Async::CompleteWithSuccess(handler)
                                         : Async::CompleteWithError(handler, open.result);
        }

        // Entries are used up from the front, one for each open.
        std::deque<Open> script;

    private:
        Log& m_log;
        int m_opened;
    };

    // One BeginTransaction with its slot, handler and job.
    struct Begun
    {
        Begun(Dml::ObjectStore& store, Log& log, const std::string& label) : handler(log, label)
        {
            // The slot and the handler are passed by reference and may be written after this
            // constructor has returned, so a Begun must stay in place while its start is waiting.
            job = store.BeginTransaction(transaction, handler);
        }

        // Declared first and so destroyed last: job and handler are already gone when a
        // transaction still held here is deleted and frees the gate.
        TransactionPtr transaction;
        LoggingHandler handler;
        JobPtr job;
    };

    struct Fixture
    {
        Fixture() : service(Host::ExecutionService::Mode::Manual), store(log) {}
        // Grants run on the releasing thread: nothing goes to the service.
        ~Fixture() { EXPECT_EQ(0U, service->GetQueuedCount()); }

        TestSupport::ScopedAsyncService service;
        // Stays declared before the store, which keeps a reference to it.
        Log log;
        ScriptedStore store;
    };
}

TEST(OneTransactionStoreTest, BeginTransactionsSerialise)
{
    TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
    MemoryStore memory;
    Log log;
    Begun first(*memory.store, log, "begin1");
    Begun second(*memory.store, log, "begin2");
    EXPECT_EQ(Log{"begin1 ok"}, log);
    EXPECT_FALSE(second.transaction.get());

    // The gate is free again before the committer hears.
    LoggingHandler committed(log, "commit1");
    const JobPtr commit = first.transaction->Commit(committed);
    // The second start is granted inside Commit, so its entry comes before the committer's own.
    EXPECT_EQ((Log{"begin1 ok", "begin2 ok", "commit1 ok"}), log);
    EXPECT_TRUE(second.transaction.get());

    // Deleting a committed transaction does not free the gate again.
    Begun third(*memory.store, log, "begin3");
    first.transaction.reset();
    // The second transaction holds the gate now. If deleting the first freed it again, two
    // transactions would be open at once.
    EXPECT_EQ(0, third.handler.GetCount());
    // Deletion without a commit frees the gate as well, and the third start is granted within this
    // call.
    second.transaction.reset();
    EXPECT_EQ(1, third.handler.GetCount());
    EXPECT_EQ(0U, service->GetQueuedCount());
}

TEST(OneTransactionStoreTest, ACancelledWaiterLeavesTheGateToTheNext)
{
    Fixture f;
    Begun first(f.store, f.log, "begin1");
    Begun second(f.store, f.log, "begin2");
    Begun third(f.store, f.log, "begin3");
    second.job->Cancel();
    EXPECT_THAT(second.handler.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
    EXPECT_FALSE(second.transaction.get());
    // Cancelling a waiter does not free the gate: the first transaction still holds it.
    EXPECT_EQ(0, third.handler.GetCount());
    first.transaction.reset();
    // The release passes over the cancelled start. Its handler is not completed a second time, and
    // the third is let in directly.
    EXPECT_EQ((Log{"begin1 ok", "begin2 cancelled", "t1 deleted", "begin3 ok"}), f.log);
    EXPECT_TRUE(third.transaction.get());
    // Cancelling a finished start changes nothing.
    first.job->Cancel();
    EXPECT_EQ(1, first.handler.GetCount());
}

TEST(OneTransactionStoreTest, ADroppedTransactionGoesBeforeTheNextIsLetIn)
{
    Fixture f;
    Begun first(f.store, f.log, "begin1");
    Begun second(f.store, f.log, "begin2");
    first.transaction.reset();
    EXPECT_EQ((Log{"begin1 ok", "t1 deleted", "begin2 ok"}), f.log);

    // The memory store's next transaction finds the changes undone.
    TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
    MemoryStore memory;
    TransactionPtr dropped = memory.Begin();
    // This object is never committed, so dropping the transaction must take it away again.
    ASSERT_TRUE(CreateIn(*dropped, *Object(1, 0, 0)).IsEmpty());
    struct SeesEmpty : Async::ActionHandler
    {
        void Complete(const Common::Error& result) override
        {
            EXPECT_TRUE(result.IsEmpty());
            // On an empty slot this returns before the count rises, so the check of the count
            // fails too and nothing is read through a null pointer.
            ASSERT_TRUE(slot.get());
            // Selects inside the completion, the earliest moment the new transaction can be used.
            // If the undo came after the grant, object 1 would still be found.
            empty = AllIds(*slot).empty();
            ++count;
        }
        TransactionPtr slot;
        bool empty = false;
        int count = 0;
    } next;
    const JobPtr job = memory.store->BeginTransaction(next.slot, next);
    // The start waits while the dropped transaction is still alive.
    EXPECT_EQ(0, next.count);
    dropped.reset();
    EXPECT_EQ(1, next.count);
    EXPECT_TRUE(next.empty);
}

TEST(OneTransactionStoreTest, AFailedOpenFreesTheGateBeforeItsCallerHears)
{
    Fixture f;
    // The first open fails although it has filled its slot; the next one fails and fills nothing.
    f.store.script.push_back({true, Failure(), Common::Error()});
    f.store.script.push_back({false, Failure(), Common::Error()});
    Begun failed(f.store, f.log, "begin1");
    // The store's error reaches the caller unchanged, whether the open
    // completes at once or later; the slot is left as it was.
    EXPECT_THAT(failed.handler.GetResult(), TestSupport::ChainIs(TestSupport::ErrorIs(kFailureCode, TestSupport::LineTagIs(0x77U))));
    EXPECT_FALSE(failed.transaction.get());
    // The transaction of the failed open is deleted before the caller hears of the error, and it
    // never reaches the caller's slot.
    EXPECT_EQ((Log{"t1 deleted", "begin1 0xAB0001"}), f.log);

    // A log of its own, which stays empty as long as the previous transaction is not deleted.
    Log kept;
    TransactionPtr previous(new LoggingTransaction(kept, "previous"));
    LoggingHandler handler(f.log, "begin2");
    // The failed start's job is still held: the gate is free all the same.
    const JobPtr job = f.store.BeginTransaction(previous, handler);
    EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(kFailureCode));
    // The slot held a transaction before the start, and the failure must neither replace nor
    // delete it.
    EXPECT_TRUE(previous.get());
    EXPECT_TRUE(kept.empty());

    // The script is used up, so this open succeeds. That it is granted at once shows that the
    // second failure freed the gate too.
    Begun third(f.store, f.log, "begin3");
    EXPECT_TRUE(third.transaction.get());
    EXPECT_EQ("begin3 ok", f.log.back());
}

TEST(OneTransactionStoreTest, AFailedCommitFreesTheGateBeforeItsCallerHears)
{
    Fixture f;
    f.store.script.push_back({true, Common::Error(), Failure()});
    Begun first(f.store, f.log, "begin1");
    Begun second(f.store, f.log, "begin2");
    LoggingHandler committed(f.log, "commit1");
    const JobPtr commit = first.transaction->Commit(committed);
    EXPECT_THAT(committed.GetResult(), TestSupport::ChainIs(kFailureCode)) << "the commit's error comes as it is";
    // The failed commit ends the first transaction's hold all the same: the second start is
    // granted after the commit has run and before its error is reported.
    EXPECT_EQ((Log{"begin1 ok", "t1 commit", "begin2 ok", "commit1 0xAB0001"}), f.log);
}

TEST(OneTransactionStoreTest, TheStartJobDescribesItself)
{
    Fixture f;
    Begun first(f.store, f.log, "begin1");
    // The start has already completed here; the job still describes itself.
    const Async::EntityDescription description = first.job->Describe();
    EXPECT_EQ(0x321CA366U, description.lineTagLow);
    EXPECT_EQ(0x1564E321U, description.lineTagHigh);
    EXPECT_EQ(TestSupport::MessageText(364), description.text);
    // The message text may be empty, so the wording is compared only when there is one.
    if (!description.text.empty())
    {
        EXPECT_TRUE(description.text == u"DML one transaction store gateway job.");
    }
}
