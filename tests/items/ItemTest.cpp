/*
 * Tests item types and read-only items, along with HeldKey, ItemsDiffer and CopyItemDeep. Much of
 * it is about ownership: raw addresses are noted before a unit is handed over and compared
 * afterwards, which tells a moved or shared unit from a copied one. SampleItem supplies a standard
 * item, and the comparison table sets variants of it against each other.
 */
#include "items/CopyItemDeep.h"
#include "items/ItemType.h"
#include "items/ReadOnlyItem.h"

#include "por/ops/UnitEquality.h"
#include "por/UnitSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using Qarn::Zel::Item;
using Qarn::Zel::ItemKey;
using Qarn::Zel::ItemType;
using Qarn::Zel::ReadOnlyItem;
using namespace Samples;

namespace
{
    typedef std::vector<std::string> Types;
    typedef std::auto_ptr<Item> ItemPtr;
    typedef std::auto_ptr<Por::View::Unit> OwnedUnit;

    TEST(ItemTypeTest, IncludeSelfAppendsTheIDOnlyWhenAbsent)
    {
        struct Case
        {
            bool includeSelf;
            Types given;
            Types expected;
        };
        // With includeSelf off, the list is kept as given, repeats included. With it on, the ID is
        // appended at the end, but a list that already holds it, as in a, t, b, keeps its order
        // and gains nothing.
        const std::vector<Case> cases = {
            {false, {}, {}},
            {false, {"b", "a", "b"}, {"b", "a", "b"}},
            {true, {}, {"t"}},
            {true, {"a", "b"}, {"a", "b", "t"}},
            {true, {"a", "t", "b"}, {"a", "t", "b"}},
        };
        for (const Case& row : cases)
            EXPECT_EQ(ItemType("t", row.includeSelf, row.given, OwnedUnit()).ParentTypes(), row.expected);

        // The constructor without a list acts as if given an empty one: the ID alone, or nothing.
        EXPECT_EQ(ItemType("t", true, OwnedUnit()).ParentTypes(), Types({"t"}));
        EXPECT_TRUE(ItemType("t", false, OwnedUnit()).ParentTypes().empty());
    }

    TEST(ItemTypeTest, HasParentTypeComparesWholeStrings)
    {
        const ItemType type("vok::vm::disk", false, Types({"kos::vok::vm::machine"}), OwnedUnit());
        EXPECT_EQ(type.ID(), "vok::vm::disk");
        EXPECT_TRUE(type.HasParentType("kos::vok::vm::machine"));
        // These are near misses of the stored name: its tail without kos::, the name one letter
        // short, the name with a separator added, and the empty string. Matching by prefix or by
        // substring would accept some of them.
        EXPECT_FALSE(type.HasParentType("vok::vm::machine"));
        EXPECT_FALSE(type.HasParentType("kos::vok::vm::machin"));
        EXPECT_FALSE(type.HasParentType("kos::vok::vm::machine::"));
        EXPECT_FALSE(type.HasParentType(""));
    }

    TEST(ItemTypeTest, TakesTheExtensionsOver)
    {
        EXPECT_FALSE(ItemType("t", true, OwnedUnit()).Extensions());

        UnitPtr extensions = Comp(Prop("IsInstanceIn", Arr()));
        const Por::View::Unit* unit = extensions.get();
        // Passing an auto_ptr on moves the unit, so the address was taken beforehand. After the
        // constructor call owned is null and the type holds the very same unit.
        OwnedUnit owned(extensions);
        const ItemType type("t", false, owned);
        EXPECT_EQ(type.Extensions().get(), unit);
        EXPECT_EQ(owned.get(), nullptr);
        // An empty composite still counts as extensions; only a null pointer means none.
        EXPECT_TRUE(ItemType("t", false, Types(), OwnedUnit(Factory().CreateComposite())).Extensions());
    }

    const ItemKey kKey(u"local", "vok::vm::machine");
    const std::vector<ItemKey> kParents = {ItemKey(u"p1", "vok::vm::host"), ItemKey(u"p2", "vok::vm::folder")};

    // Makes a new unit on each call, because the item takes ownership. Two calls give equal but
    // separate units, and the Is trait on b provides something nested to compare.
    UnitPtr SampleData() { return Comp(Prop("a", Val(1U)), Prop("b", With(Str(u"x"), "Is", Str(u"y")))); }

    // The default argument is evaluated anew at each call, so no two items made this way share
    // data. A null UnitPtr makes an item without data.
    ItemPtr SampleItem(UnitPtr data = SampleData())
    {
        return ItemPtr(new ReadOnlyItem(kKey, u"path", kParents, u"shown", OwnedUnit(data)));
    }

    TEST(ReadOnlyItemTest, ConstructorsFillTheFiveValues)
    {
        UnitPtr data = SampleData();
        const Por::View::Unit* unit = data.get();
        const ItemPtr general = SampleItem(data);
        EXPECT_TRUE(general->Key() == kKey);
        EXPECT_EQ(general->PathElement(), u"path");
        EXPECT_EQ(general->DisplayedName(), u"shown");
        EXPECT_EQ(general->Parents(), kParents);
        EXPECT_EQ(general->Data().get(), unit);

        // The shorter constructors take the path element from the local ID of the key, and this
        // one also leaves the parents empty.
        const ReadOnlyItem named(kKey, u"shown", OwnedUnit());
        EXPECT_EQ(named.PathElement(), u"local");
        EXPECT_TRUE(named.Parents().empty());
        EXPECT_EQ(named.DisplayedName(), u"shown");
        EXPECT_FALSE(named.Data());

        const ReadOnlyItem withParents(kKey, kParents, u"shown", OwnedUnit(SampleData()));
        EXPECT_EQ(withParents.PathElement(), u"local");
        EXPECT_EQ(withParents.Parents(), kParents);
        EXPECT_TRUE(withParents.Data());
    }

    TEST(ReadOnlyItemTest, CloneSharesTheDataUnit)
    {
        const ItemPtr item = SampleItem();
        const ItemPtr clone = item->Clone();
        EXPECT_NE(clone.get(), item.get());
        // A clone is a new item around the same data unit. Contrast CopyItemDeep below, which
        // builds the unit again.
        EXPECT_EQ(clone->Data().get(), item->Data().get());
        EXPECT_FALSE(Qarn::Zel::ItemsDiffer(*item, *clone));
    }

    // Stands for an item made by the host: it hands out its key as a copy.
    class ForeignItem : public Item
    {
    public:
        ItemKey Key() const override { return kKey; }
        Common::WString PathElement() const override { return Common::WString(); }
        Common::WString DisplayedName() const override { return Common::WString(); }
        boost::shared_ptr<const Por::View::Unit> Data() const override
        {
            return boost::shared_ptr<const Por::View::Unit>();
        }
        std::vector<ItemKey> Parents() const override { return {}; }
        ItemPtr Clone() const override { return ItemPtr(new ForeignItem); }
    };

    TEST(ReadOnlyItemTest, HeldKeyIsTheItemsOwnKeyAndNullForOtherItems)
    {
        const ItemPtr item = SampleItem();
        // HeldKey lends a pointer to the key inside the item. Repeated calls therefore give the
        // same address, while the clone answers with the address of its own key.
        const ItemKey* held = Qarn::Zel::HeldKey(*item);
        ASSERT_NE(held, nullptr);
        EXPECT_TRUE(*held == kKey);
        EXPECT_EQ(Qarn::Zel::HeldKey(*item), held);
        const ItemPtr clone = item->Clone();
        ASSERT_NE(Qarn::Zel::HeldKey(*clone), nullptr);
        EXPECT_NE(Qarn::Zel::HeldKey(*clone), held);

        EXPECT_EQ(Qarn::Zel::HeldKey(ForeignItem()), nullptr);
    }

    TEST(ItemsDifferTest, ComparesKeyNamesParentsAndData)
    {
        ItemKey tagged = kKey;
        tagged.Context = "#00000000-0000-0000-0000-000000000001{x}";
        // Holds p2, p1 instead of p1, p2: the same parents in another order count as a difference.
        const std::vector<ItemKey> reordered(kParents.rbegin(), kParents.rend());
        const std::vector<ItemKey> fewer(kParents.begin(), kParents.begin() + 1);
        struct Case
        {
            const char* name;
            // The rows hold functions instead of items, because copying an auto_ptr needs a source
            // that can be changed and the elements of an initializer list are const.
            std::function<ItemPtr()> left;
            std::function<ItemPtr()> right;
            bool differ;
        };
        // Rows expected to differ change one thing at a time, down to a trailing space in the
        // displayed name or a trait on a nested unit. Separate units with equal content do not
        // count as different.
        const std::vector<Case> cases = {
            {"an item and its clone", [] { return SampleItem(); }, [] { return SampleItem()->Clone(); }, false},
            {"equal values, separate units", [] { return SampleItem(); }, [] { return SampleItem(); }, false},
            {"two items without data", [] { return SampleItem(UnitPtr()); }, [] { return SampleItem(UnitPtr()); },
                false},
            {"keys differing in Context", [] { return SampleItem(); },
                [&] { return ItemPtr(new ReadOnlyItem(tagged, u"path", kParents, u"shown", OwnedUnit(SampleData()))); },
                true},
            {"path elements", [] { return SampleItem(); },
                [] { return ItemPtr(new ReadOnlyItem(kKey, u"Path", kParents, u"shown", OwnedUnit(SampleData()))); },
                true},
            {"displayed names", [] { return SampleItem(); },
                [] { return ItemPtr(new ReadOnlyItem(kKey, u"path", kParents, u"shown ", OwnedUnit(SampleData()))); },
                true},
            {"reordered parents", [] { return SampleItem(); },
                [&] { return ItemPtr(new ReadOnlyItem(kKey, u"path", reordered, u"shown", OwnedUnit(SampleData()))); },
                true},
            {"fewer parents", [] { return SampleItem(); },
                [&] { return ItemPtr(new ReadOnlyItem(kKey, u"path", fewer, u"shown", OwnedUnit(SampleData()))); },
                true},
            {"data and none", [] { return SampleItem(); }, [] { return SampleItem(UnitPtr()); }, true},
            {"none and data", [] { return SampleItem(UnitPtr()); }, [] { return SampleItem(); }, true},
            {"data differing only in a trait", [] { return SampleItem(); },
                [] { return SampleItem(With(SampleData(), "Extra", Nil())); }, true},
            {"data differing in a nested trait", [] { return SampleItem(); },
                [] { return SampleItem(Comp(Prop("a", Val(1U)), Prop("b", With(Str(u"x"), "Is", Str(u"z"))))); }, true},
            {"data differing in a value", [] { return SampleItem(); },
                [] { return SampleItem(Comp(Prop("a", Val(2U)), Prop("b", With(Str(u"x"), "Is", Str(u"y"))))); }, true},
        };
        for (const Case& row : cases)
        {
            SCOPED_TRACE(row.name);
            const ItemPtr left = row.left();
            const ItemPtr right = row.right();
            EXPECT_EQ(Qarn::Zel::ItemsDiffer(*left, *right), row.differ);
            // The swapped call catches a comparison that looks only at what the left item has,
            // such as data present on one side alone.
            EXPECT_EQ(Qarn::Zel::ItemsDiffer(*right, *left), row.differ);
        }
    }

    TEST(CopyItemDeepTest, CopiesTheDataThroughTheFactory)
    {
        ItemPtr original = SampleItem(Comp(Prop("inner", With(Comp(), "T", Val(3U)))));
        // Built separately from the original, so that it is still there to compare with once the
        // original has been destroyed.
        const boost::shared_ptr<const Por::View::Unit> expected(
            Comp(Prop("inner", With(Comp(), "T", Val(3U)))).release());
        CompositeCountingFactory factory;
        const ItemPtr copy = Qarn::Zel::CopyItemDeep(*original, factory);
        // The root and inner are the two composites. The trait value 3 is not one, so it does not
        // add to the count.
        EXPECT_EQ(factory.composites, 2);
        ASSERT_TRUE(copy->Data());
        EXPECT_NE(copy->Data().get(), original->Data().get());
        EXPECT_TRUE(Por::Util::UnitsEqual(*copy->Data(), *original->Data()));
        EXPECT_FALSE(Qarn::Zel::ItemsDiffer(*copy, *original));

        // Destroys the original before the copy is read again; a copy that still leaned on the
        // original's units would show here.
        original.reset();
        EXPECT_TRUE(Por::Util::UnitsEqual(*copy->Data(), *expected));
        EXPECT_TRUE(copy->Key() == kKey);
        EXPECT_EQ(copy->PathElement(), u"path");
        EXPECT_EQ(copy->DisplayedName(), u"shown");
        EXPECT_EQ(copy->Parents(), kParents);
    }

    TEST(CopyItemDeepTest, WithoutDataAndWhenTheCopyFails)
    {
        const ItemPtr bare = SampleItem(UnitPtr());
        CompositeCountingFactory factory;
        const ItemPtr copy = Qarn::Zel::CopyItemDeep(*bare, factory);
        EXPECT_FALSE(copy->Data());
        // Without data there is nothing to copy, and the factory is not asked for a composite.
        EXPECT_EQ(factory.composites, 0);
        EXPECT_FALSE(Qarn::Zel::ItemsDiffer(*copy, *bare));

        // What was copied before the failure is released (the leak checker
        // watches), and the given item keeps its data.
        const ItemPtr item = SampleItem(Comp(Prop("a", Comp(Prop("b", Comp())))));
        // The data nests three composites, the root, a and b, and copying creates one for each. A
        // factory given 3 has to throw by the last of them.
        CompositeCountingFactory failing(3);
        EXPECT_THROW(Qarn::Zel::CopyItemDeep(*item, failing), std::bad_alloc);
        EXPECT_TRUE(Por::Util::UnitsEqual(*item->Data(), *Comp(Prop("a", Comp(Prop("b", Comp()))))));
    }
}
