/*
 * Runs batches, single changes and reads against an in-memory store through the commit path, and
 * checks the order of its steps: pre-commit, keeping room for the messages, inner commit,
 * post-commit. CountingCoreFactory puts a counting transaction between the core transaction and
 * the memory store, so the counters show what gets through to the store, while the recording
 * handler notes the steps and messages as text. In that text a creation reads "->1.1;", a change
 * "1.1>1.2;" and a deletion "1.1>-;". StoredIds then reads the memory store directly in a
 * transaction of its own, so it also shows that the one before has ended.
 */
#include "dml/store/CommitPathSamples.h"

#include "dml/store/CoreStorage.h"
#include "dml/store/CoreTransaction.h"
#include "dml/store/DecoratingDataStore.h"
#include "dml/store/DelegatingObjectStoreTransaction.h"
#include "dml/store/Errors.h"
#include "dml/store/ObjectStoreBatch.h"
#include "dml/store/TracingTransaction.h"
#include "por/ops/UnitEquality.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

using namespace StoreSamples;

namespace
{
    const std::uint32_t kRefusedCode = 0xFC7777;

    // Tests recognise this failure by looking for kRefusedCode in the error chain, so it is still
    // found when the layers above wrap it in errors of their own.
    Common::Error Refused() { return Common::Error(0x1234ULL, kRefusedCode); }

    // Core transactions over counted store transactions.
    class CountingCoreFactory : public Dml::DecoratingTransactionFactory
    {
    public:
        // Keeps a reference to the counters and hands the handler on to the core factory, so both
        // must outlive this factory.
        CountingCoreFactory(Dml::CommitHandler& handler, InnerCalls& calls) : m_core(Factory(), handler), m_calls(calls)
        {
        }

        // The counting layer goes beneath the core transaction. The other way round, the counters
        // would show what callers ask for instead of what the core transaction passes down.
        TransactionPtr Decorate(TransactionPtr& inner) override
        {
            TransactionPtr counted(new CountingTransaction(inner, m_calls));
            return m_core.Decorate(counted);
        }

    private:
        Dml::CoreTransactionFactory m_core;
        InnerCalls& m_calls;
    };

    // The memory store behind core transactions with a recording handler.
    struct CommitPath
    {
        CommitPath() : factory(handler, inner), store(*memory.store, factory) {}

        // Runs the batch; the job is kept, as a careless caller might.
        Common::Error Run(Dml::ObjectStoreBatch& batch)
        {
            // The handler lives on this stack frame, so the batch has to complete before Run
            // returns; the count of one checks both that and that it did not complete twice. A
            // batch whose pre-commit completes later cannot be run this way.
            TestSupport::RecordingHandler done;
            job = Dml::ExecuteBatch(batch, store, done);
            EXPECT_EQ(1, done.GetCount());
            return done.GetResult();
        }

        // The declaration order matters: factory refers to handler and inner, and store refers to
        // memory and factory, so those are built first. On destruction the order reverses, and the
        // job goes before everything it was run on.
        MemoryStore memory;
        TestSupport::RecordingCommitHandler handler;
        InnerCalls inner;
        CountingCoreFactory factory;
        Dml::DecoratingDataStore store;
        JobPtr job;
    };

    // A pre-commit that completes when the test says so.
    class DeferredCommitHandler : public Dml::CommitHandler
    {
    public:
        // Only remembers the handler and returns without completing it, which leaves the commit
        // open until the test calls Complete on pending.
        JobPtr PreCommit(Async::SyncObjectReader<Dml::Message>&, Dml::ObjectStoreTransaction&,
            Async::ActionHandler& handler) override
        {
            pending = &handler;
            return boost::make_shared<TestSupport::RecordingJob>();
        }

        // The messages are turned into text during the call, so nothing here refers to the reader
        // afterwards.
        JobPtr PostCommit(Async::SyncObjectReader<Dml::Message>& messages, Async::ActionHandler& handler) override
        {
            posted = Describe(messages);
            return Async::CompleteWithSuccess(handler);
        }

        // Null until PreCommit has been called, so a test must check it before completing through
        // it.
        Async::ActionHandler* pending = nullptr;
        std::string posted;
    };

    class FailingStore : public Dml::ObjectStore
    {
    public:
        // Completes with the error before returning and leaves the caller's pointer untouched.
        JobPtr BeginTransaction(TransactionPtr&, Async::ActionHandler& handler) override
        {
            return Async::CompleteWithError(handler, Refused());
        }
    };

    // The addresses of the units a selection hands out, nothing copied.
    class AddressCollector : public Dml::ObjectConsumer
    {
    public:
        // The addresses are for comparison only. They must not be dereferenced later, since
        // nothing here keeps the units alive.
        void Consume(const Por::View::Unit& object) override { addresses.push_back(&object); }

        std::vector<const Por::View::Unit*> addresses;
    };
}

// An empty batch is not short-cut: the handler is still called before and after, with no messages,
// and the store's own commit still runs once.
TEST(CoreTransactionTest, ACommitWithoutChangesRunsAllThreeSteps)
{
    CommitPath path;
    Dml::ObjectStoreBatch batch;
    EXPECT_TRUE(path.Run(batch).IsEmpty());
    EXPECT_EQ("pre;post;", path.handler.calls);
    EXPECT_EQ("", Describe(path.handler.preMessages));
    EXPECT_EQ("", Describe(path.handler.postMessages));
    EXPECT_EQ(1, path.inner.commits);
}

TEST(CoreTransactionTest, APreCommitChangeIsPublishedAfterItsCause)
{
    CommitPath path;
    const UnitPtr cause = Object(1, 0, 1);
    const UnitPtr effect = Object(2, 0, 2);
    // Makes the recording handler create the second object from inside its pre-commit, in the
    // transaction being committed.
    path.handler.CreateOnPreCommit(*effect);
    Dml::ObjectStoreBatch batch;
    Dml::AddCreateOperation(batch, *cause);

    EXPECT_TRUE(path.Run(batch).IsEmpty());
    EXPECT_TRUE(path.handler.createResult.IsEmpty());
    EXPECT_EQ("pre;post;", path.handler.calls);
    EXPECT_EQ("->1.1;", Describe(path.handler.preMessages));
    // Read again after the handler's own creation, the pre-commit messages still hold just the
    // cause, so a handler does not meet its own changes while reading. The post-commit messages
    // have both, cause first.
    EXPECT_EQ("->1.1;", Describe(path.handler.preMessagesAfterChange));
    EXPECT_EQ("->1.1;->2.2;", Describe(path.handler.postMessages));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), StoredIds(path.memory));
}

TEST(CoreTransactionTest, AFailedPreCommitEndsTheCommitAndLeavesTheStoreAsItWas)
{
    CommitPath path;
    Seed(path.memory, {{1, 1}});
    path.handler.FailPreCommit(Refused());
    const UnitPtr object = Object(2, 0, 2);
    const UnitPtr key = Key(1);
    Dml::ObjectStoreBatch batch;
    Dml::AddCreateOperation(batch, *object);
    Dml::AddDeleteOperation(batch, *key);

    EXPECT_THAT(path.Run(batch), TestSupport::ChainIs(kRefusedCode));
    EXPECT_EQ("pre;", path.handler.calls);
    // Messages follow the order of the operations, and the deletion carries the old image of
    // object 1 although the batch gave only its key.
    EXPECT_EQ("->2.2;1.1>-;", Describe(path.handler.preMessages));
    EXPECT_EQ(0, path.inner.commits);
    // The job is still held: its transaction must already be gone.
    EXPECT_EQ((std::vector<std::uint32_t>{1}), StoredIds(path.memory));
}

// Publishing must not fail once the store has committed: the room for every
// message, the pre-commit's included, is kept before the inner commit and
// given back when that fails.
TEST(CoreTransactionTest, TheRoomForPublishingIsKeptBeforeTheInnerCommit)
{
    const UnitPtr cause = Object(2, 0, 2);
    const UnitPtr effect = Object(3, 0, 3);
    // One way for the commit to go: what is made to fail, then the handler calls, the room kept
    // and released, and the ids stored at the end.
    struct RoomCase
    {
        bool refuse;
        bool commitFails;
        const char* calls;
        const char* room;
        std::vector<std::uint32_t> stored;
    };
    // The room is 2 because the batch creates one object and the pre-commit another. Refused room
    // leaves nothing to release and stops before the inner commit; a failing inner commit releases
    // the same 2. In both failures only the seeded object 1 remains.
    const RoomCase cases[] = {
        {false, false, "pre;post;", "keep 2;", {1, 2, 3}},
        {true, false, "pre;", "", {1}},
        {false, true, "pre;", "keep 2;release 2;", {1}},
    };
    for (const RoomCase& c : cases)
    {
        SCOPED_TRACE(c.room);
        CommitPath path;
        Seed(path.memory, {{1, 1}});
        path.handler.CreateOnPreCommit(*effect);
        path.handler.refuseRoom = c.refuse;
        if (c.commitFails)
            path.inner.commitFailure = Refused();
        Dml::ObjectStoreBatch batch;
        Dml::AddCreateOperation(batch, *cause);

        const Common::Error result = path.Run(batch);
        if (c.refuse)
        {
            // Refused room reaches the caller as an out-of-memory error, with the store's commit
            // never called.
            EXPECT_THAT(result, TestSupport::ChainIs(Common::kOutOfMemoryCode));
            EXPECT_EQ(0, path.inner.commits);
        }
        else if (c.commitFails)
        {
            EXPECT_THAT(result, TestSupport::ChainIs(kRefusedCode));
        }
        else
        {
            EXPECT_TRUE(result.IsEmpty());
        }
        EXPECT_EQ(c.calls, path.handler.calls);
        EXPECT_EQ(c.room, path.handler.room);
        // Lets go of the job first, so that nothing it may hold can stand in the way of the
        // transaction StoredIds opens.
        path.job.reset();
        EXPECT_EQ(c.stored, StoredIds(path.memory));
    }
}

TEST(CoreTransactionTest, ALatePreCommitHoldsBackTheInnerCommit)
{
    MemoryStore memory;
    DeferredCommitHandler handler;
    InnerCalls inner;
    CountingCoreFactory factory(handler, inner);
    Dml::DecoratingDataStore store(*memory.store, factory);
    const UnitPtr object = Object(1, 0, 1);
    Dml::ObjectStoreBatch batch;
    Dml::AddCreateOperation(batch, *object);

    TestSupport::RecordingHandler done;
    JobPtr job = Dml::ExecuteBatch(batch, store, done);
    // An assertion that ends the test, because the pointer is used below.
    ASSERT_TRUE(handler.pending);
    EXPECT_FALSE(done.IsCompleted());
    EXPECT_EQ(0, inner.commits);

    // An empty error means success. The rest of the commit runs inside this call: inner commit,
    // post-commit and the batch's completion are all checked right after it, without waiting.
    handler.pending->Complete(Common::Error());
    EXPECT_EQ(1, done.GetCount());
    EXPECT_TRUE(done.GetResult().IsEmpty());
    EXPECT_EQ(1, inner.commits);
    EXPECT_EQ("->1.1;", handler.posted);
    job.reset();
    EXPECT_EQ((std::vector<std::uint32_t>{1}), StoredIds(memory));
}

TEST(CoreTransactionTest, SelectionsByObjectIDGoToSelectByObject)
{
    CommitPath path;
    // Seeding goes straight to the memory store, so the counters still start at zero.
    Seed(path.memory, {{1, 1}, {2, 2}});
    TransactionPtr transaction;
    ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return path.store.BeginTransaction(transaction, h); }).IsEmpty());

    // A selection with an ObjectID turns into one SelectByObject and no Select; the unrestricted
    // one below does the opposite. The counters sit under the core transaction, so the choice is
    // made above them.
    EXPECT_EQ((std::vector<std::uint32_t>{2}), SelectIds(*transaction, Spec(With(Key(2), "ObjectID", Nil()))));
    EXPECT_EQ(1, path.inner.byObject);
    EXPECT_EQ(0, path.inner.selects);
    EXPECT_EQ(2U, SelectIds(*transaction, Spec(Comp())).size());
    EXPECT_EQ(1, path.inner.byObject);
    EXPECT_EQ(1, path.inner.selects);
}

TEST(CoreTransactionTest, CloneViewSpecCopiesTheSelectionOnly)
{
    EXPECT_FALSE(Dml::CloneViewSpec(Dml::ViewSpec(), Factory()).selection);
    // Options without a selection: the clone comes out with neither.
    const Dml::ViewSpec noSelection(SharedUnit(), Share(Comp(Prop("LimitOptions", Val(3U)))));
    const Dml::ViewSpec emptyClone = Dml::CloneViewSpec(noSelection, Factory());
    EXPECT_FALSE(emptyClone.selection);
    EXPECT_FALSE(emptyClone.options);

    const Dml::ViewSpec source(Share(Comp(Prop("ID", Key(1)))), Share(Comp(Prop("LimitOptions", Val(3U)))));
    const Dml::ViewSpec clone = Dml::CloneViewSpec(source, Factory());
    ASSERT_TRUE(clone.selection);
    // Different pointers but equal units: the selection is copied, not shared.
    EXPECT_NE(source.selection, clone.selection);
    EXPECT_TRUE(Por::Util::UnitsEqual(*source.selection, *clone.selection));
    EXPECT_FALSE(clone.options);
}

// The first creation succeeds, the update finds no object 9, and the second creation is never
// tried, so the store sees one create and not two. The commit handler is not called at all, since
// the commit never starts.
TEST(BatchTest, AFailingOperationEndsTheBatchUncommittedAndFreesTheStore)
{
    CommitPath path;
    const UnitPtr first = Object(1, 0, 1);
    const UnitPtr missing = Key(9);
    const UnitPtr patch = Patch(9, 0, 1);
    const UnitPtr third = Object(3, 0, 3);
    Dml::ObjectStoreBatch batch;
    Dml::AddCreateOperation(batch, *first);
    Dml::AddUpdateOperation(batch, *missing, *patch);
    Dml::AddCreateOperation(batch, *third);

    EXPECT_THAT(path.Run(batch), TestSupport::ChainIs(Dml::kObjectNotFoundCode));
    // The batch is emptied even on failure, including the operation that never ran, so it cannot
    // simply be run again.
    EXPECT_TRUE(batch.operations.empty());
    EXPECT_EQ(1, path.inner.creates);
    EXPECT_EQ(0, path.inner.commits);
    EXPECT_EQ("", path.handler.calls);
    EXPECT_EQ(std::vector<std::uint32_t>(), StoredIds(path.memory));
}

// The store's own error must come through to the caller of the batch when there is no transaction
// to run it in.
TEST(BatchTest, AFailedBeginRunsNothing)
{
    FailingStore store;
    const UnitPtr object = Object(1, 0, 1);
    Dml::ObjectStoreBatch batch;
    Dml::AddCreateOperation(batch, *object);
    EXPECT_THAT(Done([&](Async::ActionHandler& h) { return Dml::ExecuteBatch(batch, store, h); }), TestSupport::ChainIs(kRefusedCode));
}

TEST(BatchTest, DescribesItself)
{
    CommitPath path;
    Dml::ObjectStoreBatch batch;
    TestSupport::RecordingHandler done;
    const JobPtr job = Dml::ExecuteBatch(batch, path.store, done);
    ASSERT_TRUE(job);
    EXPECT_EQ(0x5CA4A58E8707382FULL, job->Describe().GetLineTag());
}

TEST(DecoratingDataStoreTest, AFailedBeginLeavesTheCallersPointerAsItWas)
{
    FailingStore failing;
    TestSupport::RecordingCommitHandler handler;
    Dml::CoreTransactionFactory factory(Factory(), handler);
    Dml::DecoratingDataStore store(failing, factory);
    MemoryStore other;
    TransactionPtr transaction = other.Begin();
    // Kept to compare addresses: the same address afterwards shows that the failed begin neither
    // replaced nor cleared the caller's transaction.
    Dml::ObjectStoreTransaction* const held = transaction.get();
    EXPECT_THAT(Done([&](Async::ActionHandler& h) {
        return store.BeginTransaction(transaction, h);
    }), TestSupport::ChainIs(kRefusedCode));
    EXPECT_EQ(held, transaction.get());
}

TEST(DecoratingDataStoreTest, ABeginIntoAFullPointerEndsTheTransactionItHeld)
{
    CommitPath path;
    MemoryStore other;
    TransactionPtr transaction = other.Begin();
    // Left uncommitted on purpose, so that it would show up in the other store if replacing the
    // transaction committed it.
    ASSERT_TRUE(CreateIn(*transaction, *Object(1, 0, 1)).IsEmpty());
    ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return path.store.BeginTransaction(transaction, h); }).IsEmpty());
    ASSERT_TRUE(dynamic_cast<Dml::TracingTransaction*>(transaction.get()));
    // The other store's transaction went uncommitted and let the next one in.
    EXPECT_EQ(std::vector<std::uint32_t>(), StoredIds(other));
}

// The inner begin waits for the store's one transaction; the caller lets go
// of the job meanwhile and still gets its decorated transaction.
TEST(DecoratingDataStoreTest, ABeginWhoseJobIsDroppedCompletesWhenTheInnerBeginDoes)
{
    CommitPath path;
    // Occupies the memory store, so the begin below has to wait.
    TransactionPtr first = path.memory.Begin();
    TransactionPtr transaction;
    TestSupport::RecordingHandler done;
    JobPtr job = path.store.BeginTransaction(transaction, done);
    ASSERT_TRUE(job);
    EXPECT_EQ(0, done.GetCount());
    job.reset();

    // Ending the first transaction completes the waiting begin within this call. It writes to
    // transaction and done, so both must still exist although the job is gone.
    first.reset();
    ASSERT_EQ(1, done.GetCount());
    EXPECT_TRUE(done.GetResult().IsEmpty());
    EXPECT_TRUE(dynamic_cast<Dml::TracingTransaction*>(transaction.get()));
}

// Each change made through the storage is a commit of its own, with its own pre and post call. The
// recorded calls add up, while postMessages holds the latest commit alone: after the update it is
// "1.1>1.2;" without the earlier creation.
TEST(CoreStorageTest, ChangesGoThroughTheCommitHandler)
{
    StorageSetup setup;
    MemoryStore& memory = setup.memory;
    TestSupport::RecordingCommitHandler& handler = setup.handler;
    Dml::Storage* const storage = setup.storage.get();
    const UnitPtr object = Object(1, 0, 1);
    const UnitPtr key = Key(1);
    const UnitPtr patch = Patch(1, 1, 2);

    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return storage->Register(*object, h); }).IsEmpty());
    EXPECT_EQ("->1.1;", Describe(handler.postMessages));
    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return storage->Update(*key, *patch, h); }).IsEmpty());
    EXPECT_EQ("1.1>1.2;", Describe(handler.postMessages));
    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return storage->Unregister(*key, h); }).IsEmpty());
    EXPECT_EQ("1.2>-;", Describe(handler.postMessages));
    EXPECT_EQ("pre;post;pre;post;pre;post;", handler.calls);

    handler.FailPreCommit(Refused());
    EXPECT_THAT(Done([&](Async::ActionHandler& h) { return storage->Register(*object, h); }), TestSupport::ChainIs(kRefusedCode));
    EXPECT_EQ("pre;post;pre;post;pre;post;pre;", handler.calls);
    // Object 1 was unregistered before the refused registration, so an empty store shows that the
    // refused one left nothing behind.
    EXPECT_EQ(std::vector<std::uint32_t>(), StoredIds(memory));
}

TEST(CoreStorageTest, SnapshotMessagesAreAppearancesOfCopies)
{
    StorageSetup setup;
    Seed(setup.memory, {{1, 1}, {2, 2}});
    MemoryStore& memory = setup.memory;
    TestSupport::RecordingCommitHandler& handler = setup.handler;
    Dml::Storage* const storage = setup.storage.get();

    const Dml::ReportSpecification all = Spec(Comp());
    const std::auto_ptr<Async::ObjectReader<Dml::Message>> reader = storage->CreateReader(all);
    TestSupport::MessageCollector snapshot;
    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return reader->Read(snapshot, h); }).IsEmpty());
    // Reading does not involve the commit handler.
    EXPECT_EQ("", handler.calls);
    ASSERT_EQ(2U, snapshot.messages.size());

    // Collects where the stored units live, to show that no message points at one of them. The
    // transaction gets a scope of its own because the update further down needs the store's single
    // transaction.
    AddressCollector stored;
    {
        TransactionPtr transaction = memory.Begin();
        ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return transaction->Select(all, stored, h); }).IsEmpty());
    }
    for (const Dml::Message& message : snapshot.messages)
    {
        // No image before and one after: an object in a snapshot is reported as if it had just
        // been created.
        EXPECT_FALSE(message.before);
        ASSERT_TRUE(message.after);
        EXPECT_EQ(
            stored.addresses.end(), std::find(stored.addresses.begin(), stored.addresses.end(), message.after.get()));
    }

    // A kept message does not follow the stored object.
    const UnitPtr key = Key(1);
    const UnitPtr patch = Patch(1, 1, 5);
    ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return storage->Update(*key, *patch, h); }).IsEmpty());
    std::string kept;
    for (const Dml::Message& message : snapshot.messages)
        kept += DescribeImage(message.after) + ";";
    // Searches the text instead of comparing all of it, so the test does not depend on the order
    // in which objects are selected. The kept message still says score 1 after the update to 5.
    EXPECT_NE(std::string::npos, kept.find("1.1;"));

    // Each Read is a fresh selection.
    TestSupport::MessageCollector again;
    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return reader->Read(again, h); }).IsEmpty());
    std::string fresh;
    for (const Dml::Message& message : again.messages)
        fresh += DescribeImage(message.after) + ";";
    EXPECT_NE(std::string::npos, fresh.find("1.5;"));
}

TEST(CoreStorageTest, ReadersSelectByObjectIDAndMayFindNothing)
{
    StorageSetup setup;
    Seed(setup.memory, {{1, 1}, {2, 2}});
    Dml::Storage* const storage = setup.storage.get();

    const Dml::ReportSpecification byId = Spec(With(Key(2), "ObjectID", Nil()));
    TestSupport::MessageCollector one;
    // The reader is a temporary that is gone once the lambda returns, so the job must not need it
    // after that.
    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return storage->CreateReader(byId)->Read(one, h); }).IsEmpty());
    EXPECT_EQ("->2.2;", Describe(one.messages));

    const Dml::ReportSpecification none = Spec(Comp(Prop("group", Val(std::uint32_t(99)))));
    TestSupport::MessageCollector nothing;
    // A selection that matches nothing is a success with no messages, not an error.
    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return storage->CreateReader(none)->Read(nothing, h); }).IsEmpty());
    EXPECT_TRUE(nothing.messages.empty());
}
