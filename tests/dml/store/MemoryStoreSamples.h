/*
 * Builds small unit objects and runs the asynchronous store calls on them as if they were plain
 * functions. Objects made by Object go into a transaction through CreateIn, and SelectIds or
 * AllIds read them back as bare numbers gathered by a Collector. These calls go through Done,
 * which supplies the handler and expects exactly one completion before the call returns.
 * MemoryStore owns a store with its pattern factory and hands out transactions, one of which must
 * end before the next can begin. Images and InertModifications serve tests that watch a
 * modification's images or need modifications without effect.
 */
#pragma once

// Objects, selections and synchronous drivers for the tests of the stores.

#include "por/UnitSamples.h"

#include "async/Completion.h"
#include "dml/store/MemoryObjectStore.h"
#include "dml/store/ObjectStore.h"
#include "dml/store/ReportSpecification.h"
#include "por/TypedAccess.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "support/AsyncDoubles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace StoreSamples
{
    using namespace Samples;

    typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;
    typedef boost::shared_ptr<Async::Job> JobPtr;
    typedef std::auto_ptr<Dml::ObjectStoreTransaction> TransactionPtr;

    // Ownership moves from the argument to the shared pointer.
    inline SharedUnit Share(UnitPtr unit) { return SharedUnit(unit.release()); }

    // The key object of the sample objects.
    inline UnitPtr Key(std::uint32_t id) { return With(Val(id), "PrimaryKey", Nil()); }

    // Object(1, 0, 0) has ID 1 with a PrimaryKey trait, group 0 and score 0. The trait sits on the
    // ID alone, so group and score can change without changing the object's identity.
    inline UnitPtr Object(std::uint32_t id, std::uint32_t group, std::int32_t score)
    {
        return Comp(Prop("ID", Key(id)), Prop("group", Val(group)), Prop("score", Val(score)));
    }

    // Reads the ID as a std::uint32_t, so it fits objects whose key was made by Key.
    inline std::uint32_t IdOf(const Por::View::Unit& object)
    {
        return Por::Util::GetUnitValue<std::uint32_t>(Por::Util::GetProperty(object, "ID").GetUnit());
    }

    // Without options the view gets a null unit, not an empty composite.
    inline Dml::ReportSpecification Spec(UnitPtr selection, UnitPtr options = UnitPtr())
    {
        return Dml::ReportSpecification(
            Dml::ViewSpec(Share(selection), options.get() ? Share(options) : SharedUnit()), Factory());
    }

    // Runs an operation that completes before it returns and gives its result.
    inline Common::Error Done(const std::function<JobPtr(Async::ActionHandler&)>& call)
    {
        TestSupport::RecordingHandler handler;
        const JobPtr job = call(handler);
        // An operation left pending gives a count of 0 and fails here. The handler dies with this
        // function, so nothing may complete it later.
        EXPECT_EQ(1, handler.GetCount());
        return handler.GetResult();
    }

    // Keeps a copy of every object it is given.
    class Collector : public Dml::ObjectConsumer
    {
    public:
        void Consume(const Por::View::Unit& object) override
        {
            // The copy stays readable after the call and after the transaction has ended.
            objects.push_back(Por::Util::CopyUnitShared(object, Factory()));
        }

        // The ids come in the order of the Consume calls, unsorted, so comparing them with a list
        // checks the order too.
        std::vector<std::uint32_t> Ids() const
        {
            std::vector<std::uint32_t> ids;
            for (const SharedUnit& object : objects)
                ids.push_back(IdOf(*object));
            return ids;
        }

        std::vector<SharedUnit> objects;
    };

    // The images of one modification, with the order of the calls.
    class Images : public Dml::StoreModificationResult
    {
    public:
        void SetBefore(const SharedUnit& unit) override
        {
            // A null unit is logged like any other, which tells a call with null from no call at
            // all.
            calls += "before;";
            before = unit;
        }
        void SetAfter(const SharedUnit& unit) override
        {
            calls += "after;";
            after = unit;
        }

        std::string calls;
        SharedUnit before;
        SharedUnit after;
    };

    inline std::vector<std::uint32_t> SelectIds(
        const Dml::ObjectStoreTransaction& transaction, const Dml::ReportSpecification& specification)
    {
        Collector collector;
        // A failed expectation does not stop the function: the ids collected so far are still
        // returned.
        EXPECT_TRUE(
            Done([&](Async::ActionHandler& h) { return transaction.Select(specification, collector, h); }).IsEmpty());
        return collector.Ids();
    }

    inline std::vector<std::uint32_t> AllIds(const Dml::ObjectStoreTransaction& transaction)
    {
        // The empty composite sets no condition, so every object is selected.
        return SelectIds(transaction, Spec(Comp()));
    }

    // A memory store with the unit-match patterns, without or with an index.
    struct MemoryStore
    {
        MemoryStore()
            : patterns(Dml::CreateUnitMatchPatternFactory()), store(Dml::CreateMemoryObjectStore(Factory(), *patterns))
        {
        }

        explicit MemoryStore(const Dml::IndexedProperties& indexed)
            : patterns(Dml::CreateUnitMatchPatternFactory()),
              store(Dml::CreateMemoryObjectStore(Factory(), *patterns, indexed))
        {
        }

        // The store has no transaction open, so this one is granted at once.
        TransactionPtr Begin()
        {
            // Filled by reference during the call. Ownership then passes to the caller, and
            // dropping or committing the transaction lets the next one in.
            TransactionPtr transaction;
            EXPECT_TRUE(
                Done([&](Async::ActionHandler& h) { return store->BeginTransaction(transaction, h); }).IsEmpty());
            EXPECT_TRUE(transaction.get());
            return transaction;
        }

        // Must stay declared before the store: the store is created from *patterns, and members
        // are destroyed in reverse order, so the factory outlives it.
        std::auto_ptr<Dml::PatternFactory> patterns;
        std::auto_ptr<Dml::ObjectStore> store;
    };

    // Returns the error instead of expecting success, which leaves the check to the caller. The
    // default null result asks for no images.
    inline Common::Error CreateIn(Dml::ObjectStoreTransaction& transaction, const Por::View::Unit& object,
        const boost::shared_ptr<Dml::StoreModificationResult>& result =
            boost::shared_ptr<Dml::StoreModificationResult>())
    {
        return Done([&](Async::ActionHandler& h) { return transaction.Create(object, result, h); });
    }

    // Create, Update and Delete of a test transaction: they succeed and
    // change nothing.
    template <class Base>
    class InertModifications : public Base
    {
    public:
        // The result object is left alone here and below: neither SetBefore nor SetAfter is
        // called.
        JobPtr Create(const Por::View::Unit&, const boost::shared_ptr<Dml::StoreModificationResult>&,
            Async::ActionHandler& h) override
        {
            return Async::CompleteWithSuccess(h);
        }
        JobPtr Update(const Por::View::Unit&, const Por::View::Unit&,
            const boost::shared_ptr<Dml::StoreModificationResult>&, Async::ActionHandler& h) override
        {
            return Async::CompleteWithSuccess(h);
        }
        JobPtr Delete(const Por::View::Unit&, const boost::shared_ptr<Dml::StoreModificationResult>&,
            Async::ActionHandler& h) override
        {
            return Async::CompleteWithSuccess(h);
        }
    };
}
