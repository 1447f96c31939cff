/*
 * Tests the memory object store through its transactions: creating, updating, deleting, selecting,
 * committing and dropping. The broadest test runs random steps against a plain map that imitates
 * the store, keeps a second map for the last committed state, and compares contents after every
 * step. The remaining tests pin down single cases with fixed objects: error texts, key moves,
 * refused updates, rollback and selection windows. Modifications can carry an Images recorder,
 * which logs the before and after callbacks and keeps the objects they were given, so a refused
 * change can be shown to have reported nothing. Some errors arrive as the result of the job and
 * others are thrown, and the tests tell the two apart.
 */
#include "dml/store/MemoryStoreSamples.h"

#include "dml/store/Errors.h"
#include "dml/store/ObjectIdentity.h"
#include "dml/store/QueryOptions.h"
#include "por/ModuleError.h"
#include "por/UnitPrinter.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitEquality.h"
#include "support/ErrorCode.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace StoreSamples;

namespace
{
    const std::uint32_t kMergeFailedCode = 0xFA000C;

    // The template carries key 999, which lies outside the ids used by the tests, so a delivered
    // counter object cannot be mistaken for a stored one.
    UnitPtr CounterOption()
    {
        return Comp(Prop("Counter", Comp(Prop("CounterObjectTemplate", Comp(Prop("ID", Key(999)))))));
    }

    // The default null result is for callers that do not look at the before and after images.
    Common::Error UpdateIn(Dml::ObjectStoreTransaction& transaction, const Por::View::Unit& key,
        const Por::View::Unit& patch,
        const boost::shared_ptr<Dml::StoreModificationResult>& result =
            boost::shared_ptr<Dml::StoreModificationResult>())
    {
        return Done([&](Async::ActionHandler& h) { return transaction.Update(key, patch, result, h); });
    }

    Common::Error DeleteIn(Dml::ObjectStoreTransaction& transaction, const Por::View::Unit& key,
        const boost::shared_ptr<Dml::StoreModificationResult>& result =
            boost::shared_ptr<Dml::StoreModificationResult>())
    {
        return Done([&](Async::ActionHandler& h) { return transaction.Delete(key, result, h); });
    }

    // Looks an object up by its key object, giving one id on a hit and an empty list on a miss. A
    // miss is a success, not an error.
    std::vector<std::uint32_t> ByObject(const Dml::ObjectStoreTransaction& transaction, const Por::View::Unit& key)
    {
        Collector collector;
        EXPECT_TRUE(
            Done([&](Async::ActionHandler& h) { return transaction.SelectByObject(key, collector, h); }).IsEmpty());
        return collector.Ids();
    }

    // The plain model: objects by ObjectID, a selection is a filter, a
    // stable sort and a window over them.
    struct ModelObject
    {
        // Decides the key; the random run uses 0 to 29.
        std::uint32_t id;
        std::uint32_t group;
        // Runs from -2 to 2 in the random run, so ties in a sort are frequent and negative values
        // are covered.
        std::int32_t score;
    };

    // Ordered by the computed ObjectID, not by the plain id. The store is expected to deliver
    // unsorted selections in this same order, so changing the map's key would break the
    // comparisons.
    typedef std::map<Common::Guid, ModelObject> Model;

    Common::Guid IdKey(std::uint32_t id) { return Dml::ComputeObjectID(*Key(id)); }

    UnitPtr Build(const ModelObject& object) { return Object(object.id, object.group, object.score); }

    struct Query
    {
        // When set, group is ignored and the selection is an empty composite, which matches every
        // object.
        bool allGroups;
        std::uint32_t group;
        // 0: no sort; 1: score ascending; 2: score descending; 3: group, then score descending.
        int sort;
        // Kept apart from the value because an absent option and a zero differ: a limit of 0
        // delivers nothing, while no limit delivers everything.
        bool hasOffset;
        std::uint32_t offset;
        bool hasLimit;
        std::uint32_t limit;
        bool counter;
    };

    // The direction is a "Descending" trait on the value; the zero only supplies the type of the
    // sorted property.
    UnitPtr SortLeaf(bool descending)
    {
        return descending ? With(Val(std::int32_t(0)), "Descending", Nil()) : Val(std::int32_t(0));
    }

    // Turns a query into the form the store reads, leaving out each option whose flag is off. A
    // query for group 2 with sort 1 and limit 3 becomes a selection on group 2 with
    // "SortingOptions" and "LimitOptions" but no "OffsetOptions".
    Dml::ReportSpecification MakeSpec(const Query& query)
    {
        UnitPtr selection = query.allGroups ? Comp() : Comp(Prop("group", Val(query.group)));
        UnitPtr options = query.counter ? CounterOption() : Comp();
        if (query.sort == 1 || query.sort == 2)
            AddProperty(*options, Prop("SortingOptions", Arr(Comp(Prop("score", SortLeaf(query.sort == 2))))));
        // The order of the array is the order of precedence: group decides first, and score,
        // descending, only among equal groups.
        if (query.sort == 3)
            AddProperty(*options,
                Prop("SortingOptions",
                    Arr(Comp(Prop("group", Val(std::uint32_t(0)))), Comp(Prop("score", SortLeaf(true))))));
        if (query.hasOffset)
            AddProperty(*options, Prop("OffsetOptions", Val(query.offset)));
        if (query.hasLimit)
            AddProperty(*options, Prop("LimitOptions", Val(query.limit)));
        return Spec(selection, options);
    }

    // What the model says the store delivers: ids, or the count alone.
    std::vector<std::uint32_t> Expected(const Model& model, const Query& query)
    {
        // Filled in map order, which is already the expected result when no sort is asked for.
        std::vector<ModelObject> matches;
        for (const Model::value_type& entry : model)
        {
            if (query.allGroups || entry.second.group == query.group)
                matches.push_back(entry.second);
        }
        // Returns ahead of sorting and windowing, since a counter covers every match whatever the
        // offset and limit are.
        if (query.counter)
        {
            const auto count = std::count_if(model.begin(), model.end(),
                [&](const Model::value_type& entry) { return query.allGroups || entry.second.group == query.group; });
            return {static_cast<std::uint32_t>(count)};
        }
        if (query.sort != 0)
        {
            // The sort has to be stable: objects that tie must keep their ObjectID order, as the
            // store's result is compared element by element.
            std::stable_sort(matches.begin(), matches.end(), [&](const ModelObject& l, const ModelObject& r) {
                // For sort 3, the (group, score) pairs (1, -1), (0, 0), (0, 2) become (0, 2), (0,
                // 0), (1, -1).
                if (query.sort == 3 && l.group != r.group)
                    return l.group < r.group;
                return query.sort == 1 ? l.score < r.score : l.score > r.score;
            });
        }
        std::vector<std::uint32_t> ids;
        const std::size_t offset = query.hasOffset ? query.offset : 0;
        const std::size_t limit = query.hasLimit ? query.limit : matches.size();
        // An offset at or past the end gives an empty list. With five matches, offset 3 and limit
        // 4, indexes 3 and 4 are taken and the limit is never reached.
        for (std::size_t index = offset; index < matches.size() && ids.size() < limit; ++index)
            ids.push_back(matches[index].id);
        return ids;
    }

    // Runs the query on the store in the shape Expected returns: the ids in delivery order, or a
    // list holding just the count.
    std::vector<std::uint32_t> Actual(const Dml::ObjectStoreTransaction& transaction, const Query& query)
    {
        Collector collector;
        const Dml::ReportSpecification specification = MakeSpec(query);
        EXPECT_TRUE(
            Done([&](Async::ActionHandler& h) { return transaction.Select(specification, collector, h); }).IsEmpty());
        if (!query.counter)
            return collector.Ids();
        EXPECT_EQ(1U, collector.objects.size());
        // The expectation above does not stop the function, so this guard keeps the accesses to
        // element 0 within bounds.
        if (collector.objects.size() != 1)
            return {};
        EXPECT_EQ(999U, IdOf(*collector.objects[0])) << "the counter is made from the template";
        return {Dml::Query::GetCounterValue(*collector.objects[0])};
    }

    std::vector<std::uint32_t> ModelIds(const Model& model)
    {
        std::vector<std::uint32_t> ids;
        for (const Model::value_type& entry : model)
            ids.push_back(entry.second.id);
        return ids;
    }

    // A null before stands for a creation and a null after for a deletion. Both callbacks are
    // expected once, in this order, even when one of them has no object to show.
    void ExpectImages(const Images& images, const Model::const_iterator* before, const ModelObject* after)
    {
        EXPECT_EQ("before;after;", images.calls);
        if (before)
            EXPECT_TRUE(images.before && Por::Util::UnitsEqual(*images.before, *Build((*before)->second)));
        else
            EXPECT_FALSE(images.before);
        if (after)
            EXPECT_TRUE(images.after && Por::Util::UnitsEqual(*images.after, *Build(*after)));
        else
            EXPECT_FALSE(images.after);
    }

    // One random run: transactions of random changes and selections, each
    // committed or dropped, against the model and its copy at the start of
    // the transaction.
    void RunDifferential(std::uint32_t seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The output of mt19937 is fixed by the C++ standard, and a plain remainder is taken
        // instead of a library distribution, so a seed gives the same run on every platform.
        std::mt19937 random(seed);
        // Gives 0 to below - 1; below must not be zero.
        auto pick = [&](std::uint32_t below) { return static_cast<std::uint32_t>(random() % below); };
        const std::uint32_t kIds = 30;

        MemoryStore store;
        // The state as the open transaction sees it, uncommitted changes included.
        Model model;
        // The state at the last Commit, to which model falls back when a transaction is dropped.
        Model committed;
        TransactionPtr transaction;
        for (int step = 0; step < 600; ++step)
        {
            if (!transaction.get())
            {
                transaction = store.Begin();
                // A new transaction must see exactly what was committed, which is where leftovers
                // of a dropped one would show.
                ASSERT_EQ(ModelIds(committed), AllIds(*transaction)) << "step " << step;
            }
            const std::uint32_t id = pick(kIds);
            const Model::iterator found = model.find(IdKey(id));
            // Drawn on every step, even where it goes unused. Scores are 0 to 4 shifted down by 2.
            const ModelObject fresh = {id, pick(4), static_cast<std::int32_t>(pick(5)) - 2};
            const boost::shared_ptr<Images> images = boost::make_shared<Images>();
            // Out of twelve draws, three create, two update, one deletes, three select, one looks
            // up by key, one commits and one drops.
            switch (pick(12))
            {
                case 0:
                case 1:
                case 2:
                {
                    const Common::Error result = CreateIn(*transaction, *Build(fresh), images);
                    // An existing key refuses the new object, whatever its other properties, and
                    // the model stays as it is.
                    if (found != model.end())
                    {
                        EXPECT_THAT(result, TestSupport::ChainIs(Dml::kObjectExistsCode));
                        EXPECT_EQ("", images->calls);
                    }
                    else
                    {
                        EXPECT_TRUE(result.IsEmpty());
                        ExpectImages(*images, nullptr, &fresh);
                        model[IdKey(id)] = fresh;
                    }
                    break;
                }
                case 3:
                case 4:
                {
                    // Now and then the key moves, possibly onto another object.
                    ModelObject changed = fresh;
                    // One update in four draws a new id. The draw can return the old id, which is
                    // why the collision test below also asks whether the id changed.
                    changed.id = pick(4) == 0 ? pick(kIds) : id;
                    // Without a stored object the patch is built from fresh, merely to have a
                    // well-formed diff; the update must then fail on the missing key.
                    const ModelObject base = found != model.end() ? found->second : fresh;
                    const UnitPtr patch = Por::Util::MakePackedDiff(*Build(base), *Build(changed), Factory());
                    const Common::Error result = UpdateIn(*transaction, *Key(id), *patch, images);
                    if (found == model.end())
                    {
                        EXPECT_THAT(result, TestSupport::ChainIs(Dml::kObjectNotFoundCode));
                        EXPECT_EQ("", images->calls);
                    }
                    else if (changed.id != id && model.count(IdKey(changed.id)))
                    {
                        // The target key belongs to another object, so the move must fail just as
                        // a create would.
                        EXPECT_THAT(result, TestSupport::ChainIs(Dml::kObjectExistsCode));
                        EXPECT_EQ("", images->calls);
                    }
                    else
                    {
                        EXPECT_TRUE(result.IsEmpty());
                        const Model::const_iterator before = found;
                        // Checked before the erase, because before refers to the map entry that
                        // the erase destroys.
                        ExpectImages(*images, &before, &changed);
                        // Erasing comes first so that the same two lines serve both cases: a moved
                        // key gets a new entry, and an unmoved one is replaced.
                        model.erase(found);
                        model[IdKey(changed.id)] = changed;
                    }
                    break;
                }
                case 5:
                {
                    const Common::Error result = DeleteIn(*transaction, *Key(id), images);
                    if (found == model.end())
                    {
                        EXPECT_THAT(result, TestSupport::ChainIs(Dml::kObjectNotFoundCode));
                    }
                    else
                    {
                        EXPECT_TRUE(result.IsEmpty());
                        const Model::const_iterator before = found;
                        ExpectImages(*images, &before, nullptr);
                        model.erase(found);
                    }
                    break;
                }
                case 6:
                case 7:
                case 8:
                {
                    // Every field is set here, since the struct has no defaults. Offsets run from
                    // 0 to 5 and limits from 0 to 7, so empty windows and windows past the last
                    // match both occur.
                    Query query;
                    query.allGroups = pick(3) == 0;
                    query.group = pick(4);
                    query.sort = static_cast<int>(pick(4));
                    query.hasOffset = pick(2) == 0;
                    query.offset = pick(6);
                    query.hasLimit = pick(2) == 0;
                    query.limit = pick(8);
                    query.counter = pick(6) == 0;
                    EXPECT_EQ(Expected(model, query), Actual(*transaction, query))
                        << "step " << step << " group " << (query.allGroups ? -1 : int(query.group)) << " sort "
                        << query.sort << " offset " << (query.hasOffset ? int(query.offset) : -1) << " limit "
                        << (query.hasLimit ? int(query.limit) : -1) << " counter " << query.counter;
                    break;
                }
                case 9:
                {
                    const std::vector<std::uint32_t> expected =
                        found != model.end() ? std::vector<std::uint32_t>{id} : std::vector<std::uint32_t>();
                    EXPECT_EQ(expected, ByObject(*transaction, *Key(id)));
                    // The same object is reached a second way, through an ordinary selection that
                    // carries its key under the "ObjectID" trait. Both ways must agree on a hit
                    // and on a miss.
                    EXPECT_EQ(expected, SelectIds(*transaction, Spec(With(Key(id), "ObjectID", Nil()))));
                    break;
                }
                case 10:
                    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return transaction->Commit(h); }).IsEmpty());
                    // The transaction stays usable after Commit. In half of the cases it is kept,
                    // so a later drop must undo only what came after this point.
                    committed = model;
                    if (pick(2) == 0)
                        transaction.reset();
                    break;
                default:
                    // Dropped without Commit: back to the last commit.
                    transaction.reset();
                    // This leaves found dangling; nothing may use it after the switch.
                    model = committed;
                    break;
            }
            // With no transaction open, only the two maps are compared here; the store itself is
            // checked when the next step begins a transaction.
            ASSERT_EQ(ModelIds(model), transaction.get() ? AllIds(*transaction) : ModelIds(committed))
                << "step " << step;
        }
    }
}

TEST(MemoryObjectStoreTest, AgreesWithAPlainModelRollbackIncluded)
{
    for (std::uint32_t seed : {1U, 2U, 3U, 4U, 5U})
        RunDifferential(seed);
}

TEST(MemoryObjectStoreTest, ErrorsNameTheObjectOrKey)
{
    MemoryStore store;
    TransactionPtr transaction = store.Begin();
    const UnitPtr object = Object(1, 0, 0);
    ASSERT_TRUE(CreateIn(*transaction, *object).IsEmpty());

    const boost::shared_ptr<Images> images = boost::make_shared<Images>();
    // The message must print the refused object with group 2 and score 3, not the stored one with
    // zeros.
    const Common::Error exists = CreateIn(*transaction, *Object(1, 2, 3), images);
    EXPECT_THAT(exists, TestSupport::ChainIs(Dml::kObjectExistsCode));
    EXPECT_EQ(1U, exists.GetNumberParameter("TraceLevel"));
    EXPECT_TRUE(exists.GetSubError().IsEmpty());
    EXPECT_THAT(exists,
        TestSupport::CatalogueMessageIs(
            u"DML: Object '" + Por::Util::PrintUnit(*Object(1, 2, 3)) + u"' already exists."));

    const UnitPtr missing = Key(7);
    // The update uses an empty diff, so the missing key is the one thing that can make it fail.
    for (const Common::Error& notFound : {DeleteIn(*transaction, *missing, images),
             UpdateIn(*transaction, *missing, *Por::Util::MakeEmptyDiff(Factory()), images)})
    {
        EXPECT_THAT(notFound, TestSupport::ChainIs(Dml::kObjectNotFoundCode));
        EXPECT_EQ(1U, notFound.GetNumberParameter("TraceLevel"));
        EXPECT_THAT(notFound,
            TestSupport::CatalogueMessageIs(
                u"DML: An object with ID '" + Por::Util::PrintUnit(*missing) + u"' cannot be found."));
    }
    EXPECT_EQ("", images->calls);

    // The key is the key object, not an object searched for one.
    EXPECT_THAT(DeleteIn(*transaction, *object), TestSupport::ChainIs(Dml::kObjectNotFoundCode));
    // The ID here is a bare number without a key mark, so no key object can be found. This error
    // is thrown out of the call instead of being its result.
    EXPECT_EQ(Dml::kObjectIdentificationNotFoundCode,
        TestSupport::CodeOf([&] { CreateIn(*transaction, *Comp(Prop("ID", Val(std::uint32_t(1))))); }));
    // None of the refused calls left anything behind.
    EXPECT_EQ((std::vector<std::uint32_t>{1}), AllIds(*transaction));
}

TEST(MemoryObjectStoreTest, KeyObjectsDifferingOnlyInTheStampCollide)
{
    MemoryStore store;
    TransactionPtr transaction = store.Begin();
    // The "PrimaryKey" trait sits on the whole object, so the stamp is part of the key object. The
    // second create is refused all the same, as the stamp does not count towards the identity.
    auto stamped = [](std::int64_t stamp) {
        return With(Comp(Prop("name", Str(u"a")), Prop("DmlTimeStamp", Val(stamp))), "PrimaryKey", Nil());
    };
    EXPECT_TRUE(CreateIn(*transaction, *stamped(1)).IsEmpty());
    EXPECT_THAT(CreateIn(*transaction, *stamped(2)), TestSupport::ChainIs(Dml::kObjectExistsCode));
}

TEST(MemoryObjectStoreTest, AKeyMoveFindsTheObjectUnderItsNewKeyOnly)
{
    MemoryStore store;
    TransactionPtr transaction = store.Begin();
    ASSERT_TRUE(CreateIn(*transaction, *Object(1, 5, 5)).IsEmpty());
    ASSERT_TRUE(CreateIn(*transaction, *Object(3, 6, 6)).IsEmpty());
    Collector stored;
    Done([&](Async::ActionHandler& h) { return transaction->SelectByObject(*Key(1), stored, h); });

    const boost::shared_ptr<Images> images = boost::make_shared<Images>();
    // Only the ID differs between the two sides, so the patch moves the object from key 1 to key 2
    // and leaves the rest alone.
    const UnitPtr patch = Por::Util::MakePackedDiff(*Object(1, 5, 5), *Object(2, 5, 5), Factory());
    ASSERT_TRUE(UpdateIn(*transaction, *Key(1), *patch, images).IsEmpty());
    EXPECT_EQ("before;after;", images->calls);
    EXPECT_EQ(1U, IdOf(*images->before));
    EXPECT_EQ(2U, IdOf(*images->after));
    // The old key must stop answering; a stale entry would make one object reachable twice.
    EXPECT_TRUE(ByObject(*transaction, *Key(1)).empty());
    EXPECT_EQ((std::vector<std::uint32_t>{2}), ByObject(*transaction, *Key(2)));

    // A move onto another object is refused before anything changes.
    const boost::shared_ptr<Images> refused = boost::make_shared<Images>();
    const UnitPtr collision = Por::Util::MakePackedDiff(*Object(2, 5, 5), *Object(3, 5, 5), Factory());
    const Common::Error result = UpdateIn(*transaction, *Key(2), *collision, refused);
    EXPECT_THAT(result, TestSupport::ChainIs(Dml::kObjectExistsCode));
    // The message names the merged object (3, 5, 5), which could not be stored, and not the object
    // (3, 6, 6) already under that key.
    EXPECT_THAT(result,
        TestSupport::CatalogueMessageIs(
            u"DML: Object '" + Por::Util::PrintUnit(*Object(3, 5, 5)) + u"' already exists."));
    EXPECT_EQ("", refused->calls);
    Collector left;
    Done([&](Async::ActionHandler& h) { return transaction->Select(Spec(Comp()), left, h); });
    ASSERT_EQ(2U, left.objects.size());
    for (const SharedUnit& object : left.objects)
    {
        const std::uint32_t id = IdOf(*object);
        // Object 2 keeps its earlier move, and object 3 still has its sixes, so the refused move
        // overwrote nothing.
        EXPECT_TRUE(Por::Util::UnitsEqual(*object, *(id == 2 ? Object(2, 5, 5) : Object(3, 6, 6)))) << id;
    }
}

TEST(MemoryObjectStoreTest, AnUpdateThatCannotBeStoredGivesNoImage)
{
    MemoryStore store;
    TransactionPtr transaction = store.Begin();
    ASSERT_TRUE(CreateIn(*transaction, *Object(1, 0, 0)).IsEmpty());
    // Has the same values as a stored object, but its ID is a plain number and not a key, so a
    // patch leading to it takes the key away.
    const UnitPtr keyless = Comp(
        Prop("ID", Val(std::uint32_t(1))), Prop("group", Val(std::uint32_t(0))), Prop("score", Val(std::int32_t(0))));
    // One patch merges but gives an object that cannot be stored; the other, a whole object,
    // cannot be merged at all.
    const struct
    {
        const char* name;
        UnitPtr patch;
        std::uint32_t code;
    } cases[] = {
        {"the merged object has no key", Por::Util::MakePackedDiff(*Object(1, 0, 0), *keyless, Factory()),
            Dml::kObjectIdentificationNotFoundCode},
        {"the patch is no packed diff", Object(1, 1, 1), kMergeFailedCode},
    };
    for (const auto& c : cases)
    {
        const boost::shared_ptr<Images> images = boost::make_shared<Images>();
        // Both errors are thrown, and no image may have been reported by then: an image tells its
        // receiver of a change that did not happen here.
        EXPECT_EQ(c.code, TestSupport::CodeOf([&] { UpdateIn(*transaction, *Key(1), *c.patch, images); })) << c.name;
        EXPECT_EQ("", images->calls) << c.name;
    }
    Collector left;
    Done([&](Async::ActionHandler& h) { return transaction->Select(Spec(Comp()), left, h); });
    ASSERT_EQ(1U, left.objects.size());
    EXPECT_TRUE(Por::Util::UnitsEqual(*left.objects[0], *Object(1, 0, 0)));
}

TEST(MemoryObjectStoreTest, ADroppedTransactionUndoesItsChangesAndImagesKeepTheirState)
{
    MemoryStore store;
    {
        // Commits objects 1 and 2 as the state that the dropped transaction has to return to.
        TransactionPtr setup = store.Begin();
        ASSERT_TRUE(CreateIn(*setup, *Object(1, 0, 0)).IsEmpty());
        ASSERT_TRUE(CreateIn(*setup, *Object(2, 0, 0)).IsEmpty());
        ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return setup->Commit(h); }).IsEmpty());
    }
    // Lives outside the block, so its images can be read after the transaction is gone.
    const boost::shared_ptr<Images> moved = boost::make_shared<Images>();
    {
        TransactionPtr transaction = store.Begin();
        // The changes are stacked on purpose: object 1 is moved to key 4 and then changed again,
        // and key 2 is deleted and then reused. Rollback has to restore the committed objects
        // through both changes, not just the latest one.
        ASSERT_TRUE(CreateIn(*transaction, *Object(3, 0, 0)).IsEmpty());
        ASSERT_TRUE(UpdateIn(
            *transaction, *Key(1), *Por::Util::MakePackedDiff(*Object(1, 0, 0), *Object(4, 9, 9), Factory()), moved)
                        .IsEmpty());
        ASSERT_TRUE(
            UpdateIn(*transaction, *Key(4), *Por::Util::MakePackedDiff(*Object(4, 9, 9), *Object(4, 8, 8), Factory()))
                .IsEmpty());
        ASSERT_TRUE(DeleteIn(*transaction, *Key(2)).IsEmpty());
        ASSERT_TRUE(CreateIn(*transaction, *Object(2, 7, 7)).IsEmpty());
        // Objects 2, 3 and 4 are present at this point; key 1 has moved away.
        EXPECT_EQ(3U, AllIds(*transaction).size());
    }
    TransactionPtr next = store.Begin();
    Collector left;
    Done([&](Async::ActionHandler& h) { return next->Select(Spec(Comp()), left, h); });
    ASSERT_EQ(2U, left.objects.size());
    for (const SharedUnit& object : left.objects)
        EXPECT_TRUE(Por::Util::UnitsEqual(*object, *Object(IdOf(*object), 0, 0)));
    // The image keeps its nines, although object 4 was later changed to eights and then undone
    // altogether.
    EXPECT_TRUE(Por::Util::UnitsEqual(*moved->after, *Object(4, 9, 9)));

    // Only what follows the last Commit is undone.
    ASSERT_TRUE(CreateIn(*next, *Object(5, 0, 0)).IsEmpty());
    ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return next->Commit(h); }).IsEmpty());
    ASSERT_TRUE(CreateIn(*next, *Object(6, 0, 0)).IsEmpty());
    next.reset();
    // Objects 1, 2 and 5 remain; 6 was created after the Commit and goes with the reset.
    EXPECT_EQ(3U, AllIds(*store.Begin()).size());
}

TEST(MemoryObjectStoreTest, SelectionWindowsAndOptions)
{
    MemoryStore store;
    TransactionPtr transaction = store.Begin();
    // Group is the remainder by 2, so objects 1 and 3 are in group 1, and 2 and 4 in group 0.
    for (std::uint32_t id = 1; id <= 4; ++id)
        ASSERT_TRUE(CreateIn(*transaction, *Object(id, id % 2, 0)).IsEmpty());
    auto window = [](std::uint32_t offset, std::uint32_t limit) {
        return Comp(Prop("OffsetOptions", Val(offset)), Prop("LimitOptions", Val(limit)),
            Prop("SortingOptions", Arr(Comp(Prop("score", Val(std::int32_t(0)))))));
    };
    // A limit of 0 means no objects, not an absent limit.
    EXPECT_TRUE(SelectIds(*transaction, Spec(Comp(), window(0, 0))).empty());
    // An offset equal to the number of matches is past the last one, and is not an error.
    EXPECT_TRUE(SelectIds(*transaction, Spec(Comp(), window(4, 9))).empty());
    // The window applies to the matches, not to the stored objects. Group 1 has two, so offset 2
    // leaves nothing, though four objects are stored.
    EXPECT_TRUE(SelectIds(*transaction, Spec(Comp(Prop("group", Val(std::uint32_t(1)))), window(2, 1))).empty());
    // Offset 3 leaves one of four; the larger limit does not matter.
    EXPECT_EQ(1U, SelectIds(*transaction, Spec(Comp(), window(3, 9))).size());

    // A counter ignores the window and counts every match.
    UnitPtr counted = CounterOption();
    // Offset 1 and limit 1 would cut four matches down to one, so a count of 4 shows that they
    // were not applied.
    AddProperty(*counted, Prop("OffsetOptions", Val(std::uint32_t(1))));
    AddProperty(*counted, Prop("LimitOptions", Val(std::uint32_t(1))));
    Collector counter;
    Done([&](Async::ActionHandler& h) { return transaction->Select(Spec(Comp(), counted), counter, h); });
    ASSERT_EQ(1U, counter.objects.size());
    EXPECT_EQ(4U, Dml::Query::GetCounterValue(*counter.objects[0]));

    // Options are read before the walk: a wrong one delivers nothing.
    Collector none;
    TestSupport::RecordingHandler unused;
    // The limit is a signed number here, while the working windows use unsigned ones; the type
    // alone makes it wrong.
    const Dml::ReportSpecification wrong = Spec(Comp(), Comp(Prop("LimitOptions", Val(std::int32_t(1)))));
    EXPECT_EQ(Por::kTypeMismatchCode, TestSupport::CodeOf([&] { transaction->Select(wrong, none, unused); }));
    EXPECT_TRUE(none.objects.empty());
}
