// Selections that the store answers from its index of item keys and parent
// keys, against the same store answering them by testing every object.
#include "dml/store/MemoryStoreSamples.h"

#include "dml/store/MemoryStoreIndex.h"
#include "dml/store/ObjectIdentity.h"
#include "common/Text.h"
#include "por/PatternMatching.h"
#include "por/UnitPrinter.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitEquality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace StoreSamples;

namespace
{
    // The unit-match selection, but a pattern of a kind the store cannot
    // look into: it tests every stored object.
    class ScanningPattern : public Dml::ObjectPattern
    {
    public:
        explicit ScanningPattern(const SharedUnit& selection) : m_selection(selection) {}
        // Gives the same answer as the ordinary pattern would. Only the class differs, so a
        // disagreement between the two stores points at the index.
        bool Match(const Por::View::Unit& object) override { return Por::MatchesPattern(object, *m_selection); }

    private:
        SharedUnit m_selection;
    };

    class ScanningPatterns : public Dml::PatternFactory
    {
    public:
        // Each selection is wrapped in the pattern above, and the shared selection stays alive as
        // long as the pattern does.
        std::auto_ptr<Dml::ObjectPattern> MakePattern(const SharedUnit& selection) override
        {
            return std::auto_ptr<Dml::ObjectPattern>(new ScanningPattern(selection));
        }
    };

    struct ScanningStore
    {
        ScanningStore() : store(Dml::CreateMemoryObjectStore(Factory(), patterns)) {}

        TransactionPtr Begin()
        {
            TransactionPtr transaction;
            EXPECT_TRUE(
                Done([&](Async::ActionHandler& h) { return store->BeginTransaction(transaction, h); }).IsEmpty());
            return transaction;
        }

        // Must stay ahead of store: members are initialised in declaration order and destroyed in
        // reverse, so the factory exists before the store is made from it and goes away after it.
        ScanningPatterns patterns;
        std::auto_ptr<Dml::ObjectStore> store;
    };

    // Item-shaped objects: a numbered key, parent keys, a score, under the
    // property names the store indexes. Keys are drawn from few values so
    // that ties and shared parents are common; their local ids are texts or
    // numbers (a double may be either zero, which compare equal), and some
    // carry an error, which the index does not key on.
    class Shapes
    {
    public:
        // Seed and names fix the whole series of draws. Every Pick advances the generator, so
        // adding or removing one changes everything that follows for that seed.
        Shapes(std::uint32_t seed, const Dml::IndexedProperties& names) : m_random(seed), m_names(names) {}

        std::uint32_t Pick(std::uint32_t below) { return static_cast<std::uint32_t>(m_random() % below); }

        // The remainder by 4 picks the kind of value: 1 gives the int 1, 2 gives 2 shifted left by
        // 40 bits, 3 gives a zero, 4 gives the text id-4 and 7 gives the double 1.75.
        UnitPtr LocalID(std::uint32_t n)
        {
            switch (n % 4)
            {
                case 1:
                    return Val(static_cast<std::int32_t>(n));
                case 2:
                    // The shift leaves the low 32 bits zero, so these keys differ in their high
                    // half alone.
                    return Val(static_cast<unsigned long long>(n) << 40);
                case 3:
                    // Numbers 3, 11 and 19 come out as a zero whose sign is drawn on each call.
                    // Two keys built from the same number can thus differ in their bits and still
                    // be equal.
                    return Val(n % 8 == 3 ? (Pick(2) == 0 ? 0.0 : -0.0) : n * 0.25);
                default:
                    return Str(u"id-" + Common::WidenString(std::to_string(n)));
            }
        }

        // Builds the key for a number, with extra properties on some. Number 14 is a "Machine"
        // with 14 shifted by 40 bits and a "Weight" of 0; number 11 is a "Machine" with a zero and
        // a "Failure".
        UnitPtr ItemKey(std::uint32_t n)
        {
            UnitPtr key = Comp(Prop("ItemType", Str(n % 3 == 0 ? u"Folder" : u"Machine")),
                Prop("LocalID", With(LocalID(n), "PrimaryKey", Nil())));
            // Gives 0 for even numbers and 0.5 for odd ones: 7 and 21 get 0.5, while 0 and 14 get
            // 0.
            if (n % 7 == 0)
                AddProperty(*key, Prop("Weight", Val(0.5 * (n % 2))));
            if (n % 11 == 0)
                AddProperty(*key, Prop("Failure", Err(0xF00 + n % 2)));
            return With(std::move(key), "Is", Str(u"ItemKey"));
        }

        // The number fixes the key, apart from the sign of a zero; parents, score and type are
        // drawn anew. Two calls with one id therefore give two versions of one object, which the
        // update step relies on.
        UnitPtr Object(std::uint32_t id)
        {
            UnitPtr parents = Arr();
            // Takes no, one or two parents out of six keys. Both can be the same key, so an object
            // may name one parent twice.
            for (std::uint32_t count = Pick(3); count > 0; --count)
                Append(*parents, ItemKey(Pick(6)));
            UnitPtr object =
                Comp(Prop(m_names.key, ItemKey(id)), Prop("score", Val(static_cast<std::int32_t>(Pick(4)))));
            // One object in five has no parents property at all, which is a different case from an
            // empty array.
            if (Pick(5) != 0)
                AddProperty(*object, Prop(m_names.parents, std::move(parents)));
            return With(std::move(object), "Is", Str(Pick(4) == 0 ? u"ItemType" : u"Item"));
        }

        // Selections by key, by parent, and a few the index does not serve.
        UnitPtr Selection()
        {
            UnitPtr selection;
            // Plain key and plain parent selections get two draws in nine each, and every other
            // form gets one.
            switch (Pick(9))
            {
                case 0:
                case 1:
                    selection = Comp(Prop(m_names.key, With(Comp(), "EqualValue", ItemKey(Pick(24)))));
                    break;
                case 2:
                case 3:
                    // Parents are drawn from numbers 0 to 5, so 6 and 7 ask for a parent that no
                    // object has.
                    selection = Comp(Prop(m_names.parents, With(Arr(), "IncludedInArray", ItemKey(Pick(8)))));
                    break;
                case 4:
                    // Both; and an operator beside the key's.
                    selection =
                        Comp(Prop(m_names.key, With(With(Comp(), "EqualValue", ItemKey(Pick(24))), "Not", Comp())),
                            Prop(m_names.parents, With(Arr(), "IncludedInArray", ItemKey(Pick(8)))));
                    break;
                case 5:
                    // An operator nobody registered: whether and where it
                    // throws depends on the objects tested before it.
                    selection =
                        Comp(Prop(m_names.key, With(With(Comp(), "EqualValue", ItemKey(Pick(24))), "Bogus", Nil())));
                    break;
                case 6:
                    // No generated key is empty, and the selection adds a second condition on the
                    // score.
                    selection = Comp(Prop(m_names.key, With(Comp(), "EqualValue", Comp())),
                        Prop("score", With(Val(std::int32_t(0)), "Like", Val(std::int32_t(1)))));
                    break;
                case 7:
                    selection = Comp(Prop("score", Val(static_cast<std::int32_t>(Pick(4)))));
                    break;
                default:
                    // The keys sit inside an "Or", so the selection has no single key to look up
                    // directly.
                    selection = Comp(Prop(m_names.key,
                        With(Comp(), "Or",
                            Arr(With(Comp(), "EqualValue", ItemKey(Pick(24))),
                                With(Comp(), "EqualValue", ItemKey(Pick(24)))))));
                    break;
            }
            // Objects are not all of this type, so a matching key is not enough: what the index
            // finds still has to pass the rest of the selection.
            if (Pick(3) == 0)
                selection = With(std::move(selection), "Is", Str(u"Item"));
            return selection;
        }

        // Each option is drawn independently, so they also occur together. Sorting by a score with
        // just four values leaves many ties, and with a window on top, a different order among the
        // candidates changes which objects are delivered.
        UnitPtr Options()
        {
            UnitPtr options = Comp();
            if (Pick(6) == 0)
                AddProperty(
                    *options, Prop("Counter", Comp(Prop("CounterObjectTemplate", Comp(Prop("ID", ItemKey(999)))))));
            if (Pick(3) == 0)
                AddProperty(*options, Prop("SortingOptions", Arr(Comp(Prop("score", Val(std::int32_t(0)))))));
            if (Pick(2) == 0)
                AddProperty(*options, Prop("OffsetOptions", Val(Pick(4))));
            if (Pick(2) == 0)
                AddProperty(*options, Prop("LimitOptions", Val(Pick(5))));
            return options;
        }

    private:
        std::mt19937 m_random;
        const Dml::IndexedProperties m_names;
    };

    Common::Error UpdateIn(
        Dml::ObjectStoreTransaction& transaction, const Por::View::Unit& key, const Por::View::Unit& patch)
    {
        return Done([&](Async::ActionHandler& h) {
            return transaction.Update(key, patch, boost::shared_ptr<Dml::StoreModificationResult>(), h);
        });
    }

    Common::Error DeleteIn(Dml::ObjectStoreTransaction& transaction, const Por::View::Unit& key)
    {
        return Done([&](Async::ActionHandler& h) {
            return transaction.Delete(key, boost::shared_ptr<Dml::StoreModificationResult>(), h);
        });
    }

    // Every delivered object printed in order, or the code of the error thrown.
    std::string Outcome(const Dml::ObjectStoreTransaction& transaction, const Dml::ReportSpecification& specification)
    {
        // Declared outside the try block so that the handler can still tell how many objects had
        // arrived before the throw.
        Collector collector;
        try
        {
            Done([&](Async::ActionHandler& h) { return transaction.Select(specification, collector, h); });
        }
        catch (const Common::Error& error)
        {
            // The count is part of the outcome: an index that skips objects must still throw after
            // the same number of deliveries as the full scan.
            return "threw " + std::to_string(error.GetCode()) + " after " + std::to_string(collector.objects.size());
        }
        std::string out;
        for (const SharedUnit& object : collector.objects)
        {
            // Printing covers the whole content, and delivery order is kept, so two equal outcomes
            // mean the same objects in the same sequence.
            const Common::WString printed = Por::Util::PrintUnit(*object);
            std::string text;
            Common::Utf16ToUtf8(text, printed.data(), static_cast<std::uint32_t>(printed.size()));
            out += text + ";";
        }
        return out;
    }

    // Applies each random change to two stores, one with an index and one without, and compares
    // error codes after each modification and full outcomes after each selection. Both stores must
    // get every step, or later differences would say nothing about the index.
    void RunAgainstTheScan(std::uint32_t seed, const Dml::IndexedProperties& names)
    {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", key " + names.key.GetText());
        Shapes shapes(seed, names);
        MemoryStore indexed(names);
        ScanningStore scanning;
        TransactionPtr left = indexed.Begin();
        TransactionPtr right = scanning.Begin();
        std::size_t served = 0;
        for (int step = 0; step < 400; ++step)
        {
            const std::uint32_t id = shapes.Pick(24);
            // Copied because the object it is taken from is a temporary that is destroyed at the
            // end of this statement.
            const UnitPtr key = Por::Util::CopyUnit(Dml::GetKeyObject(*shapes.Object(id)), Factory());
            switch (shapes.Pick(9))
            {
                case 0:
                case 1:
                {
                    const UnitPtr object = shapes.Object(id);
                    // One object goes to both stores; building it twice would draw different
                    // properties.
                    EXPECT_EQ(CreateIn(*left, *object).GetCode(), CreateIn(*right, *object).GetCode());
                    break;
                }
                case 2:
                {
                    // A new key or new parents, which the index must follow.
                    Collector current;
                    // Reading one side is enough, as both stores are meant to hold the same
                    // objects.
                    Done([&](Async::ActionHandler& h) { return left->SelectByObject(*key, current, h); });
                    // One update in three draws its number again and may move the key. The others
                    // keep the number and change parents, score or type.
                    const UnitPtr changed = shapes.Object(shapes.Pick(3) == 0 ? shapes.Pick(24) : id);
                    // With nothing stored under the key, a diff of the object against itself still
                    // gives a well-formed patch, and both stores should refuse it with the same
                    // code.
                    const UnitPtr patch = current.objects.empty()
                        ? Por::Util::MakePackedDiff(*changed, *changed, Factory())
                        : Por::Util::MakePackedDiff(*current.objects.front(), *changed, Factory());
                    EXPECT_EQ(UpdateIn(*left, *key, *patch).GetCode(), UpdateIn(*right, *key, *patch).GetCode());
                    break;
                }
                case 3:
                    EXPECT_EQ(DeleteIn(*left, *key).GetCode(), DeleteIn(*right, *key).GetCode());
                    break;
                case 4:
                    // Dropped: every change since the last commit goes back.
                    left.reset();
                    right.reset();
                    left = indexed.Begin();
                    right = scanning.Begin();
                    break;
                case 5:
                    // Both sides commit at the same step, so a later drop takes them back to the
                    // same state.
                    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return left->Commit(h); }).IsEmpty());
                    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return right->Commit(h); }).IsEmpty());
                    break;
                default:
                {
                    const Dml::ReportSpecification specification = Spec(shapes.Selection(), shapes.Options());
                    // The scanning store supplies the expected value, since it tests every object
                    // and uses no index.
                    EXPECT_EQ(Outcome(*right, specification), Outcome(*left, specification)) << "step " << step;
                    ++served;
                    break;
                }
            }
        }
        // Three draws in nine are selections, about 133 of 400 steps; the bound catches a run that
        // hardly compares anything.
        EXPECT_GT(served, 100U);
    }
}

TEST(MemoryStoreIndexTest, SelectionsAgreeWithTestingEveryObject)
{
    for (std::uint32_t seed = 1; seed <= 12; ++seed)
        RunAgainstTheScan(seed, Dml::IndexedProperties{"ID", "Parents"});
    // The store keys on the names it is given, not on those of items.
    for (std::uint32_t seed = 13; seed <= 16; ++seed)
        RunAgainstTheScan(seed, Dml::IndexedProperties{"Key", "Owners"});
}

// Units that are equal must share their hash, or the index would miss a
// match; keys that differ only in a number must not, or every lookup among
// numbered keys tests them all.
TEST(MemoryStoreIndexTest, EqualKeysShareTheirHashAndNumbersTellKeysApart)
{
    struct Case
    {
        const char* name;
        UnitPtr left;
        UnitPtr right;
        bool sameHash;
    };
    // The item type is the same on both sides, so where two such keys hash differently, the local
    // id is the cause.
    const auto key = [](UnitPtr localID) {
        return Comp(Prop("ItemType", Str(u"Machine")), Prop("LocalID", std::move(localID)));
    };
    // Kind, sign and high bits must all reach the hash: int 1 and unsigned 1 differ, and so do 1
    // and 2 shifted by 40 bits. The order of properties, traits and the sign of a zero must not
    // reach it.
    Case cases[] = {
        {"int32", key(Val(std::int32_t(1))), key(Val(std::int32_t(2))), false},
        {"int32 sign", key(Val(std::int32_t(-1))), key(Val(std::int32_t(1))), false},
        {"uint32", key(Val(std::uint32_t(7))), key(Val(std::uint32_t(8))), false},
        {"uint8", key(Val(static_cast<unsigned char>(1))), key(Val(static_cast<unsigned char>(2))), false},
        {"int16", key(Val(static_cast<short>(-3))), key(Val(static_cast<short>(3))), false},
        {"uint64 high bits", key(Val(1ULL << 40)), key(Val(2ULL << 40)), false},
        {"int64", key(Val(-5LL)), key(Val(5LL)), false},
        {"double", key(Val(1.5)), key(Val(2.5)), false},
        {"bool", key(Val(true)), key(Val(false)), false},
        {"one value in two kinds", key(Val(std::int32_t(1))), key(Val(std::uint32_t(1))), false},
        {"the two zeros", key(Val(0.0)), key(Val(-0.0)), true},
        {"same number", key(Val(std::uint32_t(42))), key(Val(std::uint32_t(42))), true},
        {"text", key(Str(u"a")), key(Str(u"b")), false},
        {"property order", Comp(Prop("a", Val(std::int32_t(1))), Prop("b", Str(u"x"))),
            Comp(Prop("b", Str(u"x")), Prop("a", Val(std::int32_t(1)))), true},
        {"nested traits", key(With(Val(std::int32_t(1)), "PrimaryKey", Nil())), key(Val(std::int32_t(1))), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The hash takes the property name as well as the value; both sides use the same name, so
        // only the values are compared.
        const std::uint64_t left = Dml::Detail::IndexHash("ID", *c.left);
        const std::uint64_t right = Dml::Detail::IndexHash("ID", *c.right);
        EXPECT_EQ(c.sameHash, left == right);
        // Checked apart from the flag in the table: whatever a case expects, values that compare
        // equal must hash alike.
        if (Por::Util::ValuesEqual(*c.left, *c.right))
        {
            EXPECT_EQ(left, right);
        }
    }
}

// The index files an object under the names it was given and answers a
// selection by them; the numbered keys of many objects each find one.
TEST(MemoryStoreIndexTest, NumberedKeysSelectTheirObject)
{
    const Dml::IndexedProperties names{"Key", "Owners"};
    const Dml::Detail::IndexHashes hashes(names);
    const auto key = [](std::uint32_t n) { return Comp(Prop("LocalID", With(Val(n), "PrimaryKey", Nil()))); };
    // The object has one key, three owners of which two are equal, and an "ID" that is not among
    // the given names.
    const UnitPtr object = Comp(Prop("Key", key(3)), Prop("Owners", Arr(key(1), key(2), key(1))), Prop("ID", key(9)));
    const std::vector<std::uint64_t> filed = hashes.Of(*object);
    // Key 3 and owners 1 and 2 make three hashes; the repeated owner is filed once, and "ID" is
    // not filed.
    ASSERT_EQ(3U, filed.size());
    std::uint64_t hash = 0;
    ASSERT_TRUE(hashes.Selected(*Comp(Prop("Key", With(Comp(), "EqualValue", key(3)))), hash));
    // The hash taken from a selection must be the one filed for the object, name included, or the
    // lookup would miss it.
    EXPECT_EQ(Dml::Detail::IndexHash("Key", *key(3)), hash);
    // A binary search needs sorted input, so this also relies on the hashes being returned in
    // ascending order.
    EXPECT_TRUE(std::binary_search(filed.begin(), filed.end(), hash));
    ASSERT_TRUE(hashes.Selected(*Comp(Prop("Owners", With(Arr(), "IncludedInArray", key(2)))), hash));
    EXPECT_TRUE(std::binary_search(filed.begin(), filed.end(), hash));
    // Names it was not given, and a plain store, answer nothing.
    EXPECT_FALSE(hashes.Selected(*Comp(Prop("ID", With(Comp(), "EqualValue", key(9)))), hash));
    // Without names there is nothing to file and no selection to answer, so such a store has to
    // test its objects.
    EXPECT_TRUE(Dml::Detail::IndexHashes().Of(*object).empty());
    EXPECT_FALSE(Dml::Detail::IndexHashes().Selected(*Comp(Prop("Key", With(Comp(), "EqualValue", key(3)))), hash));

    MemoryStore store(names);
    TransactionPtr transaction = store.Begin();
    const std::uint32_t kObjects = 500;
    // The number is stored a second time as a plain property, which lets the loop below identify
    // the object without taking its key apart.
    for (std::uint32_t n = 0; n < kObjects; ++n)
        ASSERT_TRUE(CreateIn(*transaction, *Comp(Prop("Key", key(n)), Prop("n", Val(n)))).IsEmpty());
    // Steps of 37 give 14 lookups, from 0 to 481, spread over the whole range.
    for (std::uint32_t n = 0; n < kObjects; n += 37)
    {
        Collector found;
        const Dml::ReportSpecification specification = Spec(Comp(Prop("Key", With(Comp(), "EqualValue", key(n)))));
        EXPECT_TRUE(
            Done([&](Async::ActionHandler& h) { return transaction->Select(specification, found, h); }).IsEmpty());
        // Exactly one match is required, and the test stops here otherwise, because the next line
        // reads the first element.
        ASSERT_EQ(1U, found.objects.size());
        EXPECT_EQ(n, Por::Util::GetUnitValue<std::uint32_t>(Por::Util::GetProperty(*found.objects[0], "n").GetUnit()));
    }
}
