/*
 * Checks the contracts between the store interfaces and the small classes that forward or combine
 * calls to them. Recording doubles stand behind the delegating classes and note the name and
 * argument addresses of each call, so a test can compare what arrived with what was passed in. Two
 * tests pin the order of virtual functions, which code built on these interfaces relies on. The
 * rest cover who owns a wrapped transaction, the order in which combined results are called, and
 * how a report specification reads its options and its pattern.
 */
#include "por/UnitSamples.h"

#include "dml/store/CommitHandler.h"
#include "dml/store/CoreStorage.h"
#include "dml/store/CoreTransaction.h"
#include "dml/store/DelegatingObjectRegistry.h"
#include "dml/store/DelegatingObjectStoreTransaction.h"
#include "dml/store/DualStoreModificationResult.h"
#include "dml/store/IterableTransaction.h"
#include "dml/store/ObjectPattern.h"
#include "dml/store/OneTransactionStore.h"
#include "dml/store/ReportSpecification.h"
#include "dml/store/Timestamp.h"
#include "por/UnitUtilities.h"
#include "por/ops/UnitEquality.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/VirtualSlot.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

using namespace Samples;
using TestSupport::VirtualSlot;

namespace
{
    typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;
    typedef boost::shared_ptr<Async::Job> JobPtr;

    // Takes the unit from its single owner and shares it as const, the form that view
    // specifications and before and after images need.
    SharedUnit Share(UnitPtr unit) { return SharedUnit(unit.release()); }

    // Records each call with the addresses of its arguments and answers a
    // job of its own.
    class RecordingTransaction : public Dml::ObjectStoreTransaction
    {
    public:
        // The flag is optional. When given, it must outlive the object, since the destructor
        // writes to it.
        explicit RecordingTransaction(bool* destroyed = nullptr)
            : job(new TestSupport::RecordingJob), m_destroyed(destroyed)
        {
        }

        ~RecordingTransaction() override
        {
            if (m_destroyed)
                *m_destroyed = true;
        }

        // Notes the address of the result object, not of the handle, so a copied shared_ptr still
        // matches.
        JobPtr Create(const Por::View::Unit& object, const boost::shared_ptr<Dml::StoreModificationResult>& result,
            Async::ActionHandler& handler) override
        {
            return Record("Create", {&object, result.get(), &handler});
        }
        // Key comes before patch in the recorded list, which lets a test see the two being
        // swapped.
        JobPtr Update(const Por::View::Unit& key, const Por::View::Unit& patch,
            const boost::shared_ptr<Dml::StoreModificationResult>& result, Async::ActionHandler& handler) override
        {
            return Record("Update", {&key, &patch, result.get(), &handler});
        }
        JobPtr Delete(const Por::View::Unit& key, const boost::shared_ptr<Dml::StoreModificationResult>& result,
            Async::ActionHandler& handler) override
        {
            return Record("Delete", {&key, result.get(), &handler});
        }
        JobPtr Select(const Dml::ReportSpecification& specification, Dml::ObjectConsumer& consumer,
            Async::ActionHandler& handler) const override
        {
            return Record("Select", {&specification, &consumer, &handler});
        }
        JobPtr SelectCounter(const Dml::ReportSpecification& specification, Dml::ObjectConsumer& consumer,
            Async::ActionHandler& handler) const override
        {
            return Record("SelectCounter", {&specification, &consumer, &handler});
        }
        JobPtr SelectObjects(const Dml::ReportSpecification& specification, Dml::ObjectConsumer& consumer,
            Async::ActionHandler& handler) const override
        {
            return Record("SelectObjects", {&specification, &consumer, &handler});
        }
        // Records the address of the caller's auto_ptr itself. It is an output argument, so a
        // forwarder must pass on that very variable and not one of its own. Nothing is stored in
        // it here.
        JobPtr OpenIterator(const Dml::ReportSpecification& specification, std::auto_ptr<Dml::ObjectIterator>& iterator,
            Async::ActionHandler& handler) const override
        {
            return Record("OpenIterator", {&specification, &iterator, &handler});
        }
        JobPtr SelectByObject(const Por::View::Unit& keyObject, Dml::ObjectConsumer& consumer,
            Async::ActionHandler& handler) const override
        {
            return Record("SelectByObject", {&keyObject, &consumer, &handler});
        }
        JobPtr Commit(Async::ActionHandler& handler) override { return Record("Commit", {&handler}); }

        // Mutable because the reading operations are const and are recorded as well.
        mutable std::vector<std::string> calls;
        // Entry i belongs to entry i of calls. The addresses are kept as untyped pointers so that
        // arguments of different types fit in one list; they are compared and not followed.
        mutable std::vector<std::vector<const void*>> arguments;
        // One job for the whole transaction, returned by each operation, so a test can tell
        // whether a forwarder hands back the inner job or one of its own.
        JobPtr job;

    private:
        // Const so that the const operations can use it too. It leaves the handler alone, so no
        // operation on this double ever completes.
        JobPtr Record(const char* name, std::vector<const void*> args) const
        {
            calls.push_back(name);
            arguments.push_back(args);
            return job;
        }

        bool* m_destroyed;
    };

    // The same recording for the three registry operations. None of them is const, so the lists
    // need no mutable.
    class RecordingRegistry : public Dml::ObjectRegistry
    {
    public:
        RecordingRegistry() : job(new TestSupport::RecordingJob) {}

        JobPtr Register(const Por::View::Unit& object, Async::ActionHandler& handler) override
        {
            return Record("Register", {&object, &handler});
        }
        JobPtr Update(const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override
        {
            return Record("Update", {&key, &patch, &handler});
        }
        JobPtr Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override
        {
            return Record("Unregister", {&key, &handler});
        }

        std::vector<std::string> calls;
        std::vector<std::vector<const void*>> arguments;
        JobPtr job;

    private:
        JobPtr Record(const char* name, std::vector<const void*> args)
        {
            calls.push_back(name);
            arguments.push_back(args);
            return job;
        }
    };

    // Stands in where a consumer must be passed; the forwarding test needs its address and sends
    // no object through it.
    class NullConsumer : public Dml::ObjectConsumer
    {
    public:
        void Consume(const Por::View::Unit&) override {}
    };

    // Appends "<name> before|after <image address>" to a shared log.
    class LoggingResult : public Dml::StoreModificationResult
    {
    public:
        // Keeps a reference, so the log must outlive the result. Several results share one log,
        // which makes the order of calls between them visible.
        LoggingResult(const std::string& name, std::vector<std::string>& log) : m_name(name), m_log(log) {}

        void SetBefore(const SharedUnit& before) override { m_log.push_back(m_name + " before " + Address(before)); }
        void SetAfter(const SharedUnit& after) override { m_log.push_back(m_name + " after " + Address(after)); }

        // Static, so a test can work out the expected text for an image without a result at hand.
        // The number differs between two live units, even if their contents are equal.
        static std::string Address(const SharedUnit& unit)
        {
            return std::to_string(reinterpret_cast<std::uintptr_t>(unit.get()));
        }

    private:
        std::string m_name;
        std::vector<std::string>& m_log;
    };
}

// Later layers implement these; their entries must stay where they are.
TEST(StoreInterfacesTest, VirtualOrder)
{
    // The first operation of an interface is at 2, which fits a table that begins with the two
    // destructor entries of the Itanium C++ ABI. The operations of ObjectStoreTransaction then
    // fill 2 to 10 without a gap. Inserting or moving one shifts those after it and breaks code
    // that was built against the old order.
    EXPECT_EQ(2U, VirtualSlot(&Dml::ObjectStore::BeginTransaction));
    EXPECT_EQ(2U, VirtualSlot(&Dml::ObjectStoreTransaction::Create));
    EXPECT_EQ(3U, VirtualSlot(&Dml::ObjectStoreTransaction::Update));
    EXPECT_EQ(4U, VirtualSlot(&Dml::ObjectStoreTransaction::Delete));
    EXPECT_EQ(5U, VirtualSlot(&Dml::ObjectStoreTransaction::Select));
    EXPECT_EQ(6U, VirtualSlot(&Dml::ObjectStoreTransaction::SelectCounter));
    EXPECT_EQ(7U, VirtualSlot(&Dml::ObjectStoreTransaction::SelectObjects));
    EXPECT_EQ(8U, VirtualSlot(&Dml::ObjectStoreTransaction::OpenIterator));
    EXPECT_EQ(9U, VirtualSlot(&Dml::ObjectStoreTransaction::SelectByObject));
    EXPECT_EQ(10U, VirtualSlot(&Dml::ObjectStoreTransaction::Commit));
    EXPECT_EQ(2U, VirtualSlot(&Dml::StoreModificationResult::SetBefore));
    EXPECT_EQ(3U, VirtualSlot(&Dml::StoreModificationResult::SetAfter));
    EXPECT_EQ(2U, VirtualSlot(&Dml::ObjectConsumer::Consume));
    EXPECT_EQ(2U, VirtualSlot(&Dml::ObjectIterator::HasCurrent));
    EXPECT_EQ(3U, VirtualSlot(&Dml::ObjectIterator::Current));
    EXPECT_EQ(4U, VirtualSlot(&Dml::ObjectIterator::Next));
    EXPECT_EQ(2U, VirtualSlot(&Dml::ObjectRegistry::Register));
    EXPECT_EQ(3U, VirtualSlot(&Dml::ObjectRegistry::Update));
    EXPECT_EQ(4U, VirtualSlot(&Dml::ObjectRegistry::Unregister));
    EXPECT_EQ(2U, VirtualSlot(&Dml::PatternFactory::MakePattern));
    EXPECT_EQ(2U, VirtualSlot(&Dml::ObjectPattern::Match));
    // Checked while compiling, so a violation stops the build instead of failing a test.
    static_assert(!std::is_copy_constructible<Dml::ObjectStoreTransaction>::value, "interfaces are not copyable");
    // Deleting an object through a pointer to its interface is valid only if the destructor is
    // virtual.
    static_assert(std::has_virtual_destructor<Dml::ObjectStore>::value, "owned through the interface");
}

namespace
{
    // An operation added after what a class inherits lands in the first free
    // entry of its primary table: that shows which base comes first.
    class StorageProbe : public Dml::Storage
    {
    public:
        // Pure and without an implementation: the probe is not instantiated, and only the position
        // of this function is asked for.
        virtual void Added() = 0;
    };
}

// The commit path's interfaces and the operations that the store classes add
// for the classes built on them.
TEST(StoreInterfacesTest, CommitPathVirtualOrder)
{
    EXPECT_EQ(2U, VirtualSlot(&Dml::CommitHandler::PreCommit));
    EXPECT_EQ(3U, VirtualSlot(&Dml::CommitHandler::PostCommit));
    // The room for publishing, after the given operations.
    EXPECT_EQ(4U, VirtualSlot(&Dml::CommitHandler::KeepPostCommitRoom));
    EXPECT_EQ(5U, VirtualSlot(&Dml::CommitHandler::ReleasePostCommitRoom));
    EXPECT_EQ(2U, VirtualSlot(&Dml::PreCommitAction::Perform));
    EXPECT_EQ(2U, VirtualSlot(&Dml::PostCommitAction::Perform));
    EXPECT_EQ(3U, VirtualSlot(&Dml::PostCommitAction::KeepRoom));
    EXPECT_EQ(4U, VirtualSlot(&Dml::PostCommitAction::ReleaseRoom));
    EXPECT_EQ(2U, VirtualSlot(&Dml::DecoratingTransactionFactory::Decorate));
    EXPECT_EQ(2U, VirtualSlot(&Dml::Timestamp::Next));
    EXPECT_EQ(2U, VirtualSlot(&Dml::StorageProvider::CreateStorage));
    EXPECT_EQ(2U, VirtualSlot(&Dml::DataSource::CreateReader));
    // Storage: CreateReader, then Register, Update and Unregister of the
    // second base.
    EXPECT_EQ(2U, VirtualSlot(&Dml::Storage::CreateReader));
    // The primary table holds CreateReader at 2, so the added operation gets 3. Were the registry
    // the first base, its three operations would take 2 to 4 and this would be 5.
    EXPECT_EQ(3U, VirtualSlot(&StorageProbe::Added));
    // These count from 2 again because they are entries of the second base's own table, separate
    // from the one that holds CreateReader.
    EXPECT_EQ(2U, VirtualSlot(&Dml::Storage::Register));
    EXPECT_EQ(3U, VirtualSlot(&Dml::Storage::Update));
    EXPECT_EQ(4U, VirtualSlot(&Dml::Storage::Unregister));
    // BeginTransaction keeps the entry it has in ObjectStore, and OpenTransaction follows as the
    // first addition.
    EXPECT_EQ(2U, VirtualSlot(&Dml::OneTransactionStore::BeginTransaction));
    EXPECT_EQ(3U, VirtualSlot(&Dml::OneTransactionStore::OpenTransaction));
    // Commit stays at the 10 it has in ObjectStoreTransaction, so the new operation takes the next
    // entry, 11.
    EXPECT_EQ(10U, VirtualSlot(&Dml::IterableObjectStoreTransaction::Commit));
    EXPECT_EQ(11U, VirtualSlot(&Dml::IterableObjectStoreTransaction::GetUnitFactory));
    static_assert(std::is_base_of<Dml::ObjectRegistry, Dml::Storage>::value, "a registry as well");
}

// Calls each of the nine operations once through the wrapper and then compares names, arguments
// and jobs with what the inner transaction recorded.
TEST(StoreInterfacesTest, DelegatingTransactionForwardsEveryOperation)
{
    RecordingTransaction inner;
    Dml::DelegatingObjectStoreTransaction delegating(inner);
    UnitPtr a = Comp();
    UnitPtr b = Comp();
    // Built from two null results, since no operation here reports an image. Its address is all
    // that matters.
    boost::shared_ptr<Dml::StoreModificationResult> result(new Dml::DualStoreModificationResult(nullptr, nullptr));
    Dml::ReportSpecification specification(Dml::ViewSpec(Share(Comp()), SharedUnit()), Factory());
    NullConsumer consumer;
    std::auto_ptr<Dml::ObjectIterator> iterator;
    TestSupport::RecordingHandler handler;

    std::vector<JobPtr> jobs;
    jobs.push_back(delegating.Create(*a, result, handler));
    jobs.push_back(delegating.Update(*a, *b, result, handler));
    jobs.push_back(delegating.Delete(*b, result, handler));
    // Reading goes through a const reference to the interface, which shows that a caller with no
    // right to modify can still select.
    const Dml::ObjectStoreTransaction& reader = delegating;
    jobs.push_back(reader.Select(specification, consumer, handler));
    jobs.push_back(reader.SelectCounter(specification, consumer, handler));
    jobs.push_back(reader.SelectObjects(specification, consumer, handler));
    jobs.push_back(reader.OpenIterator(specification, iterator, handler));
    jobs.push_back(reader.SelectByObject(*a, consumer, handler));
    jobs.push_back(delegating.Commit(handler));

    // Must list the operations in the order of the calls above, as the recorded names are compared
    // position by position.
    const std::vector<std::string> names = {"Create", "Update", "Delete", "Select", "SelectCounter", "SelectObjects",
        "OpenIterator", "SelectByObject", "Commit"};
    EXPECT_EQ(names, inner.calls);
    // One row for each call, in the same order. The rows hold addresses of the whole test objects
    // while the double records those of the interfaces it receives, so the two match as long as
    // the interface is the first base of the object. Update gets a and then b, and Delete gets b,
    // so a mixed-up key would show.
    const std::vector<std::vector<const void*>> arguments = {{a.get(), result.get(), &handler},
        {a.get(), b.get(), result.get(), &handler}, {b.get(), result.get(), &handler},
        {&specification, &consumer, &handler}, {&specification, &consumer, &handler},
        {&specification, &consumer, &handler}, {&specification, &iterator, &handler}, {a.get(), &consumer, &handler},
        {&handler}};
    EXPECT_EQ(arguments, inner.arguments);
    for (const JobPtr& job : jobs)
        EXPECT_EQ(inner.job, job);
    // The wrapper must leave completion to the inner transaction. The double does not signal the
    // handler, so a completed one would mean that the wrapper did so itself.
    EXPECT_FALSE(handler.IsCompleted());
}

// The constructor chosen decides on ownership: a reference is borrowed, an auto_ptr is taken over.
// The flags set by the destructor of the double tell the two apart.
TEST(StoreInterfacesTest, DelegatingTransactionOwnsOnlyWhatItWasGiven)
{
    bool referencedDestroyed = false;
    RecordingTransaction referenced(&referencedDestroyed);
    {
        // The wrapper dies at the end of this block, while the transaction it refers to lives on
        // to the end of the test.
        Dml::DelegatingObjectStoreTransaction delegating(referenced);
    }
    EXPECT_FALSE(referencedDestroyed);

    bool ownedDestroyed = false;
    std::auto_ptr<Dml::ObjectStoreTransaction> owned(new RecordingTransaction(&ownedDestroyed));
    // Fetched before the hand-over, because owned is null afterwards. The cast is valid as the
    // object was created with this type just above.
    RecordingTransaction* inner = static_cast<RecordingTransaction*>(owned.get());
    {
        Dml::DelegatingObjectStoreTransaction delegating(owned);
        // Ownership moves during construction and not at the first call, so the caller must not
        // use owned from here on.
        EXPECT_EQ(nullptr, owned.get());
        TestSupport::RecordingHandler handler;
        delegating.Commit(handler);
        // Has to be checked inside the block: inner is destroyed together with the wrapper and
        // dangles after it.
        EXPECT_EQ(std::vector<std::string>{"Commit"}, inner->calls);
        EXPECT_FALSE(ownedDestroyed);
    }
    EXPECT_TRUE(ownedDestroyed);
}

TEST(StoreInterfacesTest, DelegatingRegistryForwards)
{
    RecordingRegistry inner;
    Dml::DelegatingObjectRegistry delegating(inner);
    UnitPtr a = Comp();
    UnitPtr b = Comp();
    TestSupport::RecordingHandler handler;
    // The comparison covers the returned job; names and arguments are compared once all three
    // calls are done.
    EXPECT_EQ(inner.job, delegating.Register(*a, handler));
    EXPECT_EQ(inner.job, delegating.Update(*a, *b, handler));
    EXPECT_EQ(inner.job, delegating.Unregister(*b, handler));
    EXPECT_EQ((std::vector<std::string>{"Register", "Update", "Unregister"}), inner.calls);
    // As with the transaction, Update has the key first and the patch second, and Unregister is
    // given the other unit.
    const std::vector<std::vector<const void*>> arguments = {
        {a.get(), &handler}, {a.get(), b.get(), &handler}, {b.get(), &handler}};
    EXPECT_EQ(arguments, inner.arguments);
}

TEST(StoreInterfacesTest, CombinedResultsCallTheFirstThenTheSecond)
{
    std::vector<std::string> log;
    boost::shared_ptr<Dml::StoreModificationResult> first(new LoggingResult("first", log));
    boost::shared_ptr<Dml::StoreModificationResult> second(new LoggingResult("second", log));
    const boost::shared_ptr<Dml::StoreModificationResult> none;

    // With one side null the other handle comes back as it is, without a wrapper around it. With
    // both null the outcome is null, so callers may combine optional results without testing them
    // first.
    EXPECT_EQ(first, Dml::CombineModificationResults(first, none));
    EXPECT_EQ(second, Dml::CombineModificationResults(none, second));
    EXPECT_FALSE(Dml::CombineModificationResults(none, none));

    boost::shared_ptr<Dml::StoreModificationResult> both = Dml::CombineModificationResults(first, second);
    ASSERT_TRUE(both);
    EXPECT_NE(first, both);
    // Two units of equal content but different addresses, so the log can tell a before image from
    // an after image.
    const SharedUnit before = Share(Comp());
    const SharedUnit after = Share(Comp());
    both->SetBefore(before);
    both->SetAfter(after);
    const std::string b = LoggingResult::Address(before);
    const std::string a = LoggingResult::Address(after);
    // The order is by call and then by result: both results see the before image ahead of either
    // seeing the after image. The addresses show that both were given the very same unit.
    EXPECT_EQ(
        (std::vector<std::string>{"first before " + b, "second before " + b, "first after " + a, "second after " + a}),
        log);
}

TEST(StoreInterfacesTest, ReportSpecificationReaders)
{
    Por::Construction::UnitFactory& factory = Factory();
    // Has no "ObjectID" trait, so no row counts as a selection by identity.
    const SharedUnit pattern = Share(Comp(Prop("a", Val(true))));
    // Without a limit the reader gives 0xFFFFFFFF, the largest 32-bit value, and without an offset
    // 0. A limit of 0 is a real limit: the row with all options expects the limit to be present
    // and its value to be 0. The empty sorting array in that row counts as present too.
    const struct
    {
        const char* name;
        SharedUnit options;
        bool counter, limit, sorting;
        std::uint32_t limitValue, offset;
    } cases[] = {
        {"no options", SharedUnit(), false, false, false, 0xFFFFFFFFU, 0},
        {"empty options", Share(Comp()), false, false, false, 0xFFFFFFFFU, 0},
        {"offset only", Share(Comp(Prop("OffsetOptions", Val(std::uint32_t(4))))), false, false, false, 0xFFFFFFFFU, 4},
        {"all of them",
            Share(Comp(Prop("OffsetOptions", Val(std::uint32_t(4))), Prop("LimitOptions", Val(std::uint32_t(0))),
                Prop("SortingOptions", Arr()),
                Prop("Counter",
                    Comp(Prop("CounterObjectTemplate", Comp(Prop("ID", With(Nil(), "PrimaryKey", Nil())))))))),
            true, true, true, 0, 4},
        {"array map form", Share(Arr(Comp(Prop("first", Str(u"LimitOptions")), Prop("second", Val(std::uint32_t(9)))))),
            false, true, false, 9, 0},
    };
    for (const auto& c : cases)
    {
        const Dml::ReportSpecification specification(Dml::ViewSpec(pattern, c.options), factory);
        // Compares handles: the specification shares the pattern and the options it was given, and
        // missing options come back as null.
        EXPECT_EQ(pattern, specification.GetPattern()) << c.name;
        EXPECT_EQ(c.options, specification.GetOptions()) << c.name;
        EXPECT_EQ(c.counter, Dml::HasCounterOption(specification)) << c.name;
        EXPECT_EQ(c.limit, Dml::HasLimitOption(specification)) << c.name;
        EXPECT_EQ(c.sorting, Dml::HasSortingOption(specification)) << c.name;
        EXPECT_EQ(c.limitValue, Dml::GetSelectionLimit(specification)) << c.name;
        EXPECT_EQ(c.offset, Dml::GetSelectionOffset(specification)) << c.name;
        // Asked only where the row has a counter, because reading the template without one throws,
        // as checked further down.
        if (c.counter)
        {
            EXPECT_TRUE(Por::Util::ContainsProperty(Dml::GetCounterTemplate(specification), "ID")) << c.name;
        }
        EXPECT_FALSE(Dml::IsObjectIDSelection(specification)) << c.name;
    }

    // Building a specification from options of the wrong kind succeeds; the error comes when the
    // value is read. Even a 1 that would fit is not converted from signed or 64-bit to unsigned
    // 32-bit.
    const Dml::ReportSpecification wrongKinds(
        Dml::ViewSpec(
            pattern, Share(Comp(Prop("LimitOptions", Val(std::int32_t(1))), Prop("OffsetOptions", Val(1LL))))),
        factory);
    EXPECT_EQ(Por::kTypeMismatchCode, TestSupport::CodeOf([&] { Dml::GetSelectionLimit(wrongKinds); }));
    EXPECT_EQ(Por::kTypeMismatchCode, TestSupport::CodeOf([&] { Dml::GetSelectionOffset(wrongKinds); }));

    // Null options are allowed, in contrast to a null pattern, which the constructor itself
    // refuses in the last check.
    const Dml::ReportSpecification noOptions(Dml::ViewSpec(pattern, SharedUnit()), factory);
    EXPECT_EQ(0xFA0016U, TestSupport::CodeOf([&] { Dml::GetCounterTemplate(noOptions); }));
    EXPECT_EQ(0xFA0016U,
        TestSupport::CodeOf([&] { Dml::ReportSpecification(Dml::ViewSpec(SharedUnit(), Share(Comp())), factory); }));
}

// A pattern with the "ObjectID" trait selects by identity. GetObjectUnit shows the pattern without
// that trait, while its other traits and properties stay.
TEST(StoreInterfacesTest, SelectionByIdentityShowsThePatternWithoutItsMark)
{
    Por::Construction::UnitFactory& factory = Factory();
    const SharedUnit pattern =
        Share(With(With(Comp(Prop("ID", Val(std::uint32_t(3)))), "ObjectID", Nil()), "PrimaryKey", Nil()));
    UnitPtr expected = With(Comp(Prop("ID", Val(std::uint32_t(3)))), "PrimaryKey", Nil());

    // Held by pointer so that the original can be destroyed before the copy is examined.
    std::auto_ptr<Dml::ReportSpecification> original(
        new Dml::ReportSpecification(Dml::ViewSpec(pattern, SharedUnit()), factory));
    EXPECT_TRUE(Dml::IsObjectIDSelection(*original));
    EXPECT_TRUE(Por::Util::UnitsEqual(*expected, original->GetObjectUnit()));

    const Dml::ReportSpecification copy(*original);
    // Different addresses show that the copy has an object unit of its own and does not point into
    // the original.
    EXPECT_NE(&original->GetObjectUnit(), &copy.GetObjectUnit());
    // From here on, a copy that still referred to the original would read freed memory.
    original.reset();
    // The pattern, unlike the object unit, is shared between the two by its handle.
    EXPECT_EQ(pattern, copy.GetPattern());
    EXPECT_TRUE(Dml::IsObjectIDSelection(copy));
    EXPECT_TRUE(Por::Util::UnitsEqual(*expected, copy.GetObjectUnit()));
    // The trait was left out of a separate unit; the caller's pattern still carries it.
    EXPECT_TRUE(Por::Util::HasTrait(*pattern, "ObjectID"));
}
