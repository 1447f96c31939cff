/*
 * Checks the shared behaviour behind iterable transactions: the collection that buffers objects,
 * the loop that drains an iterator into a consumer, and the way the selection forms call one
 * another. Two small stubs drive the base code from below; one logs which selection form was
 * reached, the other fails partway through a walk. The last test uses a real memory store and
 * reads its iterators after the transaction that opened them is gone. Asynchronous calls run
 * through Done, which hands back the resulting error, and an empty error means success.
 */
#include "dml/store/MemoryStoreSamples.h"

#include "async/Completion.h"
#include "dml/store/IterableTransaction.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitEquality.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

using namespace StoreSamples;

namespace
{
    const std::uint32_t kFailureCode = 0x00AB0002;

    // Drains the iterator from wherever its cursor stands, so a walk begun on the second object
    // omits the first. The cursor is left past the end, and a second walk gives an empty list. A
    // failed walk is reported without stopping, and the ids gathered up to then are still
    // returned.
    std::vector<std::uint32_t> Walk(Dml::ObjectIterator& iterator)
    {
        Collector collector;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return Dml::ConsumeAll(&iterator, &collector, h); }).IsEmpty());
        return collector.Ids();
    }

    // Delivers its objects from Select, or only counts the calls of the
    // selection forms when they are its own.
    class ListTransaction : public InertModifications<Dml::IterableObjectStoreTransaction>
    {
    public:
        explicit ListTransaction(bool overridesSelect) : m_overridesSelect(overridesSelect)
        {
            SetUnitFactory(Factory());
        }

        JobPtr SelectByObject(const Por::View::Unit&, Dml::ObjectConsumer&, Async::ActionHandler& h) const override
        {
            return Async::CompleteWithSuccess(h);
        }
        JobPtr Commit(Async::ActionHandler& h) override { return Async::CompleteWithSuccess(h); }

        // With the flag off, the call goes to the base, which picks one of the two forms below;
        // this forwarding is not logged, so the log holds just the form that was picked. With the
        // flag on, it is the sink that delivers ids 1, 2 and 3 whatever the specification says.
        JobPtr Select(const Dml::ReportSpecification& specification, Dml::ObjectConsumer& consumer,
            Async::ActionHandler& h) const override
        {
            if (!m_overridesSelect)
                return Dml::IterableObjectStoreTransaction::Select(specification, consumer, h);
            calls += "Select;";
            for (std::uint32_t id = 1; id <= 3; ++id)
                consumer.Consume(*Object(id, 0, 0));
            return Async::CompleteWithSuccess(h);
        }
        // The base version of this form calls Select again. Forwarding is therefore limited to the
        // mode where Select delivers by itself; in the other mode Select would dispatch back here
        // and the two would recurse without end. The entry is logged before forwarding, which puts
        // "SelectCounter;" ahead of "Select;".
        JobPtr SelectCounter(const Dml::ReportSpecification& specification, Dml::ObjectConsumer& consumer,
            Async::ActionHandler& h) const override
        {
            calls += "SelectCounter;";
            if (m_overridesSelect)
                return Dml::IterableObjectStoreTransaction::SelectCounter(specification, consumer, h);
            return Async::CompleteWithSuccess(h);
        }
        JobPtr SelectObjects(const Dml::ReportSpecification& specification, Dml::ObjectConsumer& consumer,
            Async::ActionHandler& h) const override
        {
            calls += "SelectObjects;";
            if (m_overridesSelect)
                return Dml::IterableObjectStoreTransaction::SelectObjects(specification, consumer, h);
            return Async::CompleteWithSuccess(h);
        }

        // Mutable because the selection methods that append to it are const.
        mutable std::string calls;

    private:
        bool m_overridesSelect;
    };

    // Two objects, then Next fails.
    class FailingIterator : public Dml::ObjectIterator
    {
    public:
        FailingIterator() : m_object(Object(1, 0, 0)), m_steps(0) {}

        // Stays true for good, so a loop over this iterator can end only through the error of
        // Next.
        bool HasCurrent() const override { return true; }
        const Por::View::Unit& Current() const override { return *m_object; }
        JobPtr Next(Async::ActionHandler& h) override
        {
            // The first call gives 1 and succeeds, the second gives 2 and fails. The same object
            // is current at both positions.
            if (++m_steps == 2)
                return Async::CompleteWithError(h, Common::Error(0x78, kFailureCode, "next"));
            return Async::CompleteWithSuccess(h);
        }

    private:
        UnitPtr m_object;
        int m_steps;
    };
}

TEST(IterableTransactionTest, ACollectionYieldsCopiesInArrivalOrder)
{
    Dml::IterableCollection collection(Factory());
    EXPECT_FALSE(collection.HasCurrent());
    const UnitPtr first = Object(3, 0, 0);
    collection.Consume(*first);
    collection.Consume(*Object(1, 0, 0));
    // A different address with equal content shows that the collection holds its own copy and does
    // not refer to the caller's object.
    EXPECT_NE(first.get(), &collection.Current());
    EXPECT_TRUE(Por::Util::UnitsEqual(*first, collection.Current()));
    // Moves the cursor from id 3 to id 1, so that the append below has a position to reset.
    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return collection.Next(h); }).IsEmpty());
    EXPECT_EQ(1U, IdOf(collection.Current()));

    // An append puts the cursor back on the first object.
    collection.Consume(*Object(2, 0, 0));
    // Had the cursor stayed on the second object, the walk would give 1, 2 and miss 3.
    EXPECT_EQ((std::vector<std::uint32_t>{3, 1, 2}), Walk(collection));
    EXPECT_FALSE(collection.HasCurrent());
    // Walking does not rewind; only an append does.
    EXPECT_TRUE(Walk(collection).empty());
}

TEST(IterableTransactionTest, ConsumeAllEndsWithTheErrorOfNext)
{
    FailingIterator iterator;
    Collector collector;
    const Common::Error result =
        Done([&](Async::ActionHandler& h) { return Dml::ConsumeAll(&iterator, &collector, h); });
    // The cyclic journal and its inner sequence name their jobs, as the
    // iterator fails inside the start.
    EXPECT_THAT(result,
        TestSupport::ChainIs(TestSupport::UnidentifiedJobRecord(), TestSupport::UnidentifiedJobRecord(), kFailureCode));
    // The consumer gets the current object before Next is called: object, step, object, failing
    // step. The object that was current at the failure is thus already delivered.
    EXPECT_EQ(2U, collector.objects.size());
}

TEST(IterableTransactionTest, TheSelectionFormsMeetInOneSelect)
{
    const Dml::ReportSpecification plain = Spec(Comp());
    // The "Counter" property in the options is what sends a selection to SelectCounter instead of
    // SelectObjects.
    UnitPtr counted = Comp(Prop("Counter", Comp()));
    const Dml::ReportSpecification counter = Spec(Comp(), counted);

    ListTransaction dispatching(false);
    Collector none;
    Done([&](Async::ActionHandler& h) { return dispatching.Select(plain, none, h); });
    Done([&](Async::ActionHandler& h) { return dispatching.Select(counter, none, h); });
    EXPECT_EQ("SelectObjects;SelectCounter;", dispatching.calls);

    ListTransaction selecting(true);
    for (const Dml::ReportSpecification* specification : {&plain, &counter})
    {
        Collector collector;
        JobPtr job;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) {
            job = specification == &plain ? selecting.SelectObjects(*specification, collector, h)
                                          : selecting.SelectCounter(*specification, collector, h);
            return job;
        }).IsEmpty());
        // Both forms pass on what Select delivers, unchanged. That holds for the counter
        // specification too, since the stub's Select does no counting.
        EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), collector.Ids());
    }
    EXPECT_EQ("SelectObjects;Select;SelectCounter;Select;", selecting.calls);
}

TEST(IterableTransactionTest, IteratorsOutliveTheirTransaction)
{
    MemoryStore store;
    // Declared outside the block so that both iterators survive the transaction, and after the
    // store so that they are destroyed before it.
    std::auto_ptr<Dml::ObjectIterator> iterator;
    std::auto_ptr<Dml::ObjectIterator> empty;
    {
        TransactionPtr transaction = store.Begin();
        for (std::uint32_t id : {2U, 1U})
            ASSERT_TRUE(CreateIn(*transaction, *Object(id, 0, 0)).IsEmpty());
        const Dml::ReportSpecification all = Spec(Comp());
        ASSERT_TRUE(
            Done([&](Async::ActionHandler& h) { return transaction->OpenIterator(all, iterator, h); }).IsEmpty());
        // Both objects have group 0, so nothing matches; the result is still a real iterator, one
        // without a current object.
        const Dml::ReportSpecification nothing = Spec(Comp(Prop("group", Val(std::uint32_t(9)))));
        ASSERT_TRUE(
            Done([&](Async::ActionHandler& h) { return transaction->OpenIterator(nothing, empty, h); }).IsEmpty());
        // Changed after the iterator was made, then dropped and undone.
        ASSERT_TRUE(Done([&](Async::ActionHandler& h) {
            // Raises group and score of object 1 from 0 to 5. An iterator sharing the stored
            // object with the transaction could show the 5s if the update wrote in place.
            const UnitPtr patch = Por::Util::MakePackedDiff(*Object(1, 0, 0), *Object(1, 5, 5), Factory());
            return transaction->Update(*Key(1), *patch, boost::shared_ptr<Dml::StoreModificationResult>(), h);
        }).IsEmpty());
    }
    ASSERT_TRUE(iterator.get());
    EXPECT_FALSE(empty->HasCurrent());
    Collector collector;
    ASSERT_TRUE(
        Done([&](Async::ActionHandler& h) { return Dml::ConsumeAll(iterator.get(), &collector, h); }).IsEmpty());
    ASSERT_EQ(2U, collector.objects.size());
    // Each expected object is rebuilt from the delivered id with zeros, so the check does not
    // depend on delivery order.
    for (const SharedUnit& object : collector.objects)
        EXPECT_TRUE(Por::Util::UnitsEqual(*object, *Object(IdOf(*object), 0, 0)));
}
