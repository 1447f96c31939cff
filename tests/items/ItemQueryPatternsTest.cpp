/*
 * Checks the query patterns for items, children and item types in two steps. The first tests take
 * the built pattern units apart and compare their properties and traits with the serialized form
 * of a key. The fixture tests then write ten items and two item types into a memory store, run
 * patterns as selects in the same open transaction, and compare what was found after reading it
 * back. Both sides of a comparison are put in one order first, so the order in which the store
 * reports objects plays no part.
 */
#include "items/ItemQueryPatterns.h"

#include "dml/store/MemoryStoreSamples.h"
#include "items/ItemSamples.h"
#include "items/ItemUnits.h"
#include "por/ArrayAccess.h"
#include "por/ops/UnitEquality.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ItemSamples;
using Qarn::Zel::ItemKey;
using Samples::Comp;
using Samples::Factory;
using Samples::Prop;
using Samples::Str;
using Samples::UnitPtr;
using namespace Qarn::Zel::Query;

namespace
{
    const Por::View::Unit& TraitOf(
        const Por::View::Unit& unit, const Por::PropertyName& property, const Por::PropertyName& trait)
    {
        return Por::Util::GetUniqueTrait(Por::Util::GetProperty(unit, property).GetUnit(), trait);
    }

    TEST(ItemQueryPatternsTest, KeyPatternsEqualTheStoredKeys)
    {
        // One key without tags and one with two, the tags given in descending GUID order, so both
        // shapes of a key unit pass through the checks below.
        const std::vector<ItemKey> keys = {Key(u"L", "t"), Key(u"L", "t", {{kG2, "y"}, {kG1, "#{x}"}})};
        for (const ItemKey& key : keys)
        {
            const UnitPtr stored = Qarn::Zel::SerializeItemKey(key, Factory());
            const Dml::ViewSpec item = Patterns::MakeItemPattern(key, Factory());
            EXPECT_FALSE(item.options);
            EXPECT_EQ(PropertyNames(*item.selection), std::vector<std::string>({"ID"}));
            EXPECT_TRUE(
                Por::Util::UnitsEqual(Por::Util::GetUniqueTrait(*item.selection, "Is"), *Str(u"Qarn::Zel::Item")));
            EXPECT_TRUE(Por::Util::UnitsEqual(TraitOf(*item.selection, "ID", "EqualValue"), *stored));
            // The whole key sits in the EqualValue trait and the ID unit itself has no properties.
            // The condition is thus on the complete key, not on single fields such as LocalID.
            EXPECT_FALSE(Por::Util::HasProperties(Por::Util::GetProperty(*item.selection, "ID").GetUnit()));

            const Dml::ViewSpec children = Patterns::MakeChildrenPattern(key, Factory());
            EXPECT_FALSE(children.options);
            EXPECT_EQ(PropertyNames(*children.selection), std::vector<std::string>({"Parents"}));
            EXPECT_TRUE(Por::Util::UnitsEqual(TraitOf(*children.selection, "Parents", "IncludedInArray"), *stored));
            // The Parents array stays empty; the wanted key is carried by the IncludedInArray
            // trait, which asks for one element among possibly several.
            EXPECT_EQ(Por::GetArraySize(Por::Util::GetProperty(*children.selection, "Parents").GetUnit()), 0U);

            const Dml::ViewSpec child = Patterns::MakeChildPattern(key, u"Name", Factory());
            EXPECT_EQ(PropertyNames(*child.selection), std::vector<std::string>({"Parents", "PathElement"}));
            // The name appears twice in the expected unit: as the string itself and as the value
            // of its EqualValue trait.
            EXPECT_TRUE(Por::Util::UnitsEqual(Por::Util::GetProperty(*child.selection, "PathElement").GetUnit(),
                *Samples::With(Str(u"Name"), "EqualValue", Str(u"Name"))));
        }
        EXPECT_EQ(PropertyNames(*Qarn::Zel::SerializeItemKey(keys[0], Factory())),
            std::vector<std::string>({"ItemType", "LocalID"}));

        const Dml::ViewSpec types = Patterns::MakeItemTypePattern(Factory());
        EXPECT_FALSE(types.options);
        // No property is constrained here, so the Is trait alone decides what the type pattern
        // selects.
        EXPECT_FALSE(Por::Util::HasProperties(*types.selection));
        EXPECT_TRUE(
            Por::Util::UnitsEqual(Por::Util::GetUniqueTrait(*types.selection, "Is"), *Str(u"Qarn::Zel::ItemType")));
    }

    TEST(ItemQueryPatternsTest, ProxiableIsAddedToTheGivenOrANewComposite)
    {
        // Starts as a null pointer, so the call has to create the composite and store it in the
        // pointer it was given.
        boost::shared_ptr<Por::Construction::Unit> unit;
        SetProxiable(unit, false, Factory());
        ASSERT_TRUE(unit);
        EXPECT_TRUE(Por::Util::UnitsEqual(*unit, *Comp(Prop("Proxiable", Samples::Val(false)))));

        boost::shared_ptr<Por::Construction::Unit> existing(Comp(Prop("Other", Str(u"o"))).release());
        // The raw address is kept to show that an existing composite is extended in place: the
        // pointer stays the same and Other survives next to Proxiable.
        const Por::Construction::Unit* same = existing.get();
        SetProxiable(existing, true, Factory());
        EXPECT_EQ(existing.get(), same);
        EXPECT_TRUE(
            Por::Util::UnitsEqual(*existing, *Comp(Prop("Other", Str(u"o")), Prop("Proxiable", Samples::Val(true)))));

        // AddProxiable takes the composite by reference, so unlike SetProxiable it needs one that
        // already exists.
        UnitPtr composite = Comp();
        AddProxiable(*composite, true, Factory());
        EXPECT_TRUE(Por::Util::UnitsEqual(*composite, *Comp(Prop("Proxiable", Samples::Val(true)))));
    }

    // Items written with ItemToUnit into a memory store, and the patterns
    // run against it.
    class StoredItemsTest : public ::testing::Test
    {
    protected:
        struct Stored
        {
            ItemKey key;
            Common::WString pathElement;
            std::vector<ItemKey> parents;
        };

        // Neighbouring keys differ in little: a tag, a tag value, the type, or the letter case of
        // the ID. A pattern that ignored one of these parts would find too many items.
        const ItemKey p1 = Key(u"p1", "vok::vm::host");
        const ItemKey p2 = Key(u"p2", "vok::vm::host");
        const ItemKey p1Tagged = Key(u"p1", "vok::vm::host", {{kG1, "x"}});
        const ItemKey plain = Key(u"vm", "vok::vm::machine");
        const ItemKey tagged = Key(u"vm", "vok::vm::machine", {{kG1, "x"}});
        const ItemKey twoTags = Key(u"vm", "vok::vm::machine", {{kG1, "x"}, {kG2, "y"}});
        const ItemKey otherValue = Key(u"vm", "vok::vm::machine", {{kG1, "z"}});
        const ItemKey otherType = Key(u"vm", "vok::vm::disk");
        const ItemKey upperID = Key(u"VM", "vok::vm::machine");
        const ItemKey underTagged = Key(u"c", "vok::vm::machine");

        // Copies the keys above, so it must stay declared after them: members are initialized in
        // declaration order. The path elements Vm, vm, vm2 and VM are close on purpose, twoTags
        // has two parents, and underTagged hangs under p1Tagged but not under p1.
        const std::vector<Stored> items = {
            {p1, u"p1", {}},
            {p2, u"p2", {}},
            {p1Tagged, u"p1", {}},
            {plain, u"Vm", {p1}},
            {tagged, u"vm", {p1}},
            {twoTags, u"vm2", {p2, p1}},
            {otherValue, u"VM", {p2}},
            {otherType, u"vm", {p1}},
            {upperID, u"vm", {p2}},
            {underTagged, u"vm", {p1Tagged}},
        };

        void SetUp() override
        {
            // The transaction stays open after the set-up and the selects run in it, so the tests
            // see the created units without a commit.
            transaction = store.Begin();
            for (const Stored& stored : items)
            {
                const ItemPtr item = MakeItem(stored.key, stored.pathElement, stored.parents);
                ASSERT_TRUE(
                    StoreSamples::CreateIn(*transaction, *Qarn::Zel::ItemToUnit(*item, u"", Factory())).IsEmpty());
            }
            // Gives the type pattern something to find and the item patterns units of another kind
            // to pass over. The type vok::vm::disk is used by an item but not stored as a type.
            for (const char* type : {"vok::vm::machine", "vok::vm::host"})
            {
                const Qarn::Zel::ItemType itemType(type, true, std::auto_ptr<Por::View::Unit>());
                ASSERT_TRUE(
                    StoreSamples::CreateIn(*transaction, *Qarn::Zel::ItemTypeToUnit(itemType, Factory())).IsEmpty());
            }
        }

        // Runs the view, reads the collected units back as items and returns their keys sorted.
        // Repeats are kept, so an object reported twice makes a comparison fail. A failed select
        // is noted with EXPECT, since ASSERT cannot be used in a function that returns a value.
        std::vector<ItemKey> Select(const Dml::ViewSpec& view)
        {
            StoreSamples::Collector collector;
            const Dml::ReportSpecification specification(view, Factory());
            EXPECT_TRUE(StoreSamples::Done([&](Async::ActionHandler& h) {
                return transaction->Select(specification, collector, h);
            }).IsEmpty());
            std::vector<ItemKey> keys;
            for (const SharedUnit& object : collector.objects)
                keys.push_back(Qarn::Zel::UnitToItem(*object, Factory())->Key());
            std::sort(keys.begin(), keys.end());
            return keys;
        }

        // Puts an expected list into the same order as the result of Select, so tests can name the
        // keys in whatever order reads best.
        static std::vector<ItemKey> Sorted(std::vector<ItemKey> keys)
        {
            std::sort(keys.begin(), keys.end());
            return keys;
        }

        StoreSamples::MemoryStore store;
        StoreSamples::TransactionPtr transaction;
    };

    TEST_F(StoredItemsTest, TheItemPatternFindsExactlyItsKey)
    {
        for (const Stored& stored : items)
            EXPECT_EQ(Select(Patterns::MakeItemPattern(stored.key, Factory())), std::vector<ItemKey>({stored.key}));
        // The tag y is one of the two on twoTags, yet a key with only part of the tags finds
        // nothing.
        EXPECT_TRUE(Select(Patterns::MakeItemPattern(Key(u"vm", "vok::vm::machine", {{kG2, "y"}}), Factory())).empty());
        // Vm is the path element of plain, but the stored local IDs are vm and VM.
        EXPECT_TRUE(Select(Patterns::MakeItemPattern(Key(u"Vm", "vok::vm::machine"), Factory())).empty());
    }

    TEST_F(StoredItemsTest, TheChildrenPatternMatchesWholeParentKeys)
    {
        // twoTags is found although p1 is only its second parent. underTagged is left out, because
        // the additional tag makes its parent p1Tagged another key.
        EXPECT_EQ(Select(Patterns::MakeChildrenPattern(p1, Factory())), Sorted({plain, tagged, twoTags, otherType}));
        EXPECT_EQ(Select(Patterns::MakeChildrenPattern(p2, Factory())), Sorted({twoTags, otherValue, upperID}));
        EXPECT_EQ(Select(Patterns::MakeChildrenPattern(p1Tagged, Factory())), std::vector<ItemKey>({underTagged}));
        EXPECT_TRUE(Select(Patterns::MakeChildrenPattern(Key(u"P1", "vok::vm::host"), Factory())).empty());
        EXPECT_TRUE(Select(Patterns::MakeChildrenPattern(plain, Factory())).empty());
    }

    TEST_F(StoredItemsTest, TheChildPatternComparesThePathElementExactly)
    {
        // The children of p1 have the path elements Vm, vm, vm2 and vm, which leaves tagged and
        // otherType for vm.
        EXPECT_EQ(Select(Patterns::MakeChildPattern(p1, u"vm", Factory())), Sorted({tagged, otherType}));
        EXPECT_EQ(Select(Patterns::MakeChildPattern(p1, u"Vm", Factory())), std::vector<ItemKey>({plain}));
        EXPECT_EQ(Select(Patterns::MakeChildPattern(p2, u"vm", Factory())), std::vector<ItemKey>({upperID}));
        EXPECT_EQ(Select(Patterns::MakeChildPattern(p2, u"VM", Factory())), std::vector<ItemKey>({otherValue}));
        EXPECT_EQ(Select(Patterns::MakeChildPattern(p1Tagged, u"vm", Factory())), std::vector<ItemKey>({underTagged}));
        EXPECT_TRUE(Select(Patterns::MakeChildPattern(p1, u"vm ", Factory())).empty());
    }

    TEST_F(StoredItemsTest, TheItemTypePatternFindsEveryTypeAndNoItem)
    {
        // Select reads units as items, so this test collects the type units itself.
        StoreSamples::Collector collector;
        const Dml::ReportSpecification specification(Patterns::MakeItemTypePattern(Factory()), Factory());
        EXPECT_TRUE(StoreSamples::Done([&](Async::ActionHandler& h) {
            return transaction->Select(specification, collector, h);
        }).IsEmpty());
        std::vector<std::string> ids;
        for (const SharedUnit& object : collector.objects)
            ids.push_back(Qarn::Zel::UnitToItemType(*object, Factory())->ID());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, std::vector<std::string>({"vok::vm::host", "vok::vm::machine"}));
    }
}
