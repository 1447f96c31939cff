/*
 * Tests how keys, item types and items are written as units and read back, and how the patch
 * between two items is made. Writing is checked on the printed tree or on property names, reading
 * also on hand-built units that lack fields or hold the wrong kind of value. Key units are the
 * base of the rest: an item stores its own key under ID and those of its parents in an array, so a
 * key that cannot be read makes the item unreadable too. The patch is measured against the packed
 * diff of the two complete item units.
 */
#include "items/ItemSamples.h"
#include "items/ItemUnits.h"

#include "common/MessageCatalogue.h"
#include "por/ArrayAccess.h"
#include "por/TypedAccess.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitEquality.h"
#include "support/CanonicalBytes.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace ItemSamples;
using namespace Samples;
using Qarn::Zel::ItemKey;
using Qarn::Zel::ItemType;

namespace
{
    // Raised by the readers themselves, while the two codes below come from the access to a
    // property or value. Reading a key passes those two on as they are; reading a type or an item
    // puts them beneath this one as the sub-error.
    const std::uint32_t kUnconvertible = 0x14B000B;
    const std::uint32_t kPropertyNotFound = 0xFA000D;
    const std::uint32_t kTypeMismatch = 0xFA000A;

    // Returns a reference, so the unit has to outlive its use.
    const Common::WString& TextOf(const Por::View::Unit& unit, const Por::PropertyName& name)
    {
        return Por::Util::GetUnitValue<Common::WString>(Por::Util::GetProperty(unit, name).GetUnit());
    }

    // The smallest unit that reads as a key. It has neither the Is nor the PrimaryKey trait that
    // writing adds, so reading does not depend on them. Tests add tag properties to it.
    UnitPtr KeyUnit(const Common::WString& type, const Common::WString& localID)
    {
        return Comp(Prop("ItemType", Str(type)), Prop("LocalID", Str(localID)));
    }

    TEST(ItemKeyUnitTest, TwoTagsGiveFourPropertiesAndReadBackEqual)
    {
        // The tags go in as kG2, kG1 and are printed with the 1111 GUID first. The value a#b
        // contains the character that also starts a tag in the Context text, and it has to come
        // back unchanged.
        const ItemKey key = Key(u"id", "vok::vm::machine", {{kG2, "x"}, {kG1, "a#b"}});
        const UnitPtr unit = Qarn::Zel::SerializeItemKey(key, Factory());
        EXPECT_EQ(Printed(*unit),
            " Root (Composite)\n"
            "   [Is (Common::String) = Qarn::Zel::ItemKey]\n"
            "   [PrimaryKey (NIL)]\n"
            "   11111111-2222-3333-4444-555555555555 (Common::String) = a#b\n"
            "   AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE (Common::String) = x\n"
            "   ItemType (Common::String) = vok::vm::machine\n"
            "   LocalID (Common::String) = id\n");
        const ItemKey back = Qarn::Zel::DeserializeItemKey(*unit);
        EXPECT_TRUE(back == key);
        EXPECT_EQ(back.Context, key.Context);
    }

    TEST(ItemKeyUnitTest, TagPropertiesInAnyOrderAndCaseGiveTheCanonicalContext)
    {
        // Enumerated as BBBB..., ItemType, LocalID, aaaa...: the greater GUID first.
        const std::string lowerA = "aaaaaaaa-0000-0000-0000-000000000001";
        const std::string upperB = "BBBBBBBB-0000-0000-0000-000000000002";
        const UnitPtr unit = KeyUnit(u"t", u"L");
        AddProperty(*unit, Prop(Por::PropertyName(Common::WidenString(lowerA)), Str(u"1")));
        AddProperty(*unit, Prop(Por::PropertyName(Common::WidenString(upperB)), Str(u"2")));
        ASSERT_EQ(PropertyNames(*unit), std::vector<std::string>({upperB, "ItemType", "LocalID", lowerA}));

        // Built with the GUID in capitals, while the property name has it in lower case, so the
        // letter case of the name must not reach the Context.
        const ItemKey expected = Key(u"L", "t", {{"AAAAAAAA-0000-0000-0000-000000000001", "1"}, {upperB, "2"}});
        const ItemKey back = Qarn::Zel::DeserializeItemKey(*unit);
        EXPECT_EQ(back.Context, expected.Context);
        EXPECT_TRUE(back == expected);
    }

    TEST(ItemKeyUnitTest, EightBitTextIsWidenedAndNarrowedByteForByte)
    {
        // Bytes are widened one to one and not decoded as UTF-8: E9, FF and 80 become the code
        // units 00E9, 00FF and 0080. The local ID is wide text already and keeps 4E2D as it is.
        const ItemKey key = Key(u"\u00E9\u4E2D", "vok::\xE9\xFF\x80", {{kG1, "\x80v\xFF"}});
        const UnitPtr unit = Qarn::Zel::SerializeItemKey(key, Factory());
        EXPECT_EQ(TextOf(*unit, "ItemType"), u"vok::\u00E9\u00FF\u0080");
        EXPECT_EQ(TextOf(*unit, Por::PropertyName(Common::WidenString(kG1))), u"\u0080v\u00FF");
        EXPECT_TRUE(Qarn::Zel::DeserializeItemKey(*unit) == key);

        // Another writer's units: the high byte is cut, the first 0 unit ends the text.
        struct Case
        {
            Common::WString stored;
            std::string read;
        };
        // Reading keeps the low byte of each unit: 0141 becomes 41, the letter A. In the second
        // row 0100 becomes a zero byte inside the text without ending it, because only a unit that
        // is 0 as a whole ends the text, as in the third row. The explicit lengths 3 and 5 keep
        // those zeros in the literals.
        const std::vector<Case> cases = {
            {u"\u0141b", "Ab"},
            {u"\u01FF\u0100x", std::string("\xFF\x00x", 3)},
            {Common::WString(u"ab\0cd", 5), "ab"},
            {u"", ""},
        };
        for (const Case& row : cases)
        {
            const UnitPtr stored = KeyUnit(row.stored, u"L");
            // The same text serves as item type and as tag value, which shows that both are
            // narrowed by the same rule.
            AddProperty(*stored, Prop(Por::PropertyName(Common::WidenString(kG1)), Str(row.stored)));
            const ItemKey read = Qarn::Zel::DeserializeItemKey(*stored);
            EXPECT_EQ(read.ItemType, row.read);
            EXPECT_TRUE(read == Key(u"L", row.read, {{kG1, row.read}}));
        }
    }

    TEST(ItemKeyUnitTest, APropertyNamedOtherThanByGuidTextIsRefused)
    {
        // Apart from the first and the empty name, these come close to the 36-character GUID text:
        // 35 characters, 37 characters, the text in braces, and a last digit G that is not
        // hexadecimal. None is skipped as an unknown property; the whole key is refused.
        const std::vector<std::string> names = {
            "not-a-guid",
            "11111111-2222-3333-4444-55555555555",
            "11111111-2222-3333-4444-5555555555551",
            "{11111111-2222-3333-4444-555555555555}",
            "11111111-2222-3333-4444-55555555555G",
            "",
        };
        for (const std::string& name : names)
        {
            SCOPED_TRACE(name);
            const UnitPtr unit = KeyUnit(u"t", u"L");
            AddProperty(*unit, Prop(Por::PropertyName(Common::WidenString(name)), Str(u"v")));
            const Common::Error error = TestSupport::ThrownError([&] { Qarn::Zel::DeserializeItemKey(*unit); });
            EXPECT_EQ(error.GetCode(), kUnconvertible);
            EXPECT_EQ(error.GetMessage(), Common::GetMessageString(Common::Msg::PorBlockNotConvertible));
            // This is the tag that UnitToItem puts on its own error. Code and message are the same
            // in both places, so the tag is what tells a refused key from a refused item.
            EXPECT_NE(error.GetLineTag(), 0xBBA41F4395E9796DULL);
            EXPECT_TRUE(error.GetSubError().IsEmpty());
        }
    }

    TEST(ItemKeyUnitTest, MissingOrMistypedFieldsPassOnTheirErrors)
    {
        // Here the access errors come through as the outermost error, without kUnconvertible
        // around them. A missing field, a local ID or tag value of another kind, and a unit that
        // is no composite are covered.
        EXPECT_EQ(TestSupport::CodeOf([] { Qarn::Zel::DeserializeItemKey(*Comp(Prop("LocalID", Str(u"L")))); }),
            kPropertyNotFound);
        EXPECT_EQ(TestSupport::CodeOf([] {
            Qarn::Zel::DeserializeItemKey(*Comp(Prop("ItemType", Str(u"t")), Prop("LocalID", Val(1U))));
        }),
            kTypeMismatch);
        const UnitPtr unit = KeyUnit(u"t", u"L");
        AddProperty(*unit, Prop(Por::PropertyName(Common::WidenString(kG1)), Val(true)));
        EXPECT_EQ(TestSupport::CodeOf([&] { Qarn::Zel::DeserializeItemKey(*unit); }), kTypeMismatch);
        EXPECT_EQ(TestSupport::CodeOf([] { Qarn::Zel::DeserializeItemKey(*Str(u"x")); }), kTypeMismatch);
    }

    TEST(ItemKeyUnitTest, KeyListsKeepTheirOrder)
    {
        // The first and last keys are equal, and both are written: the array has three elements.
        // Repeats are dropped when an item is read, not when a list is written.
        const std::vector<ItemKey> keys = {Key(u"b", "t"), Key(u"a", "t", {{kG1, "v"}}), Key(u"b", "t")};
        const UnitPtr array = Qarn::Zel::ItemKeysToUnit(keys, Factory());
        ASSERT_EQ(Por::GetArraySize(*array), 3U);
        for (std::uint32_t index = 0; index < 3; ++index)
            EXPECT_TRUE(Qarn::Zel::DeserializeItemKey(*Por::GetArrayElement(*array, index)) == keys[index]);
    }

    TEST(ItemTypeUnitTest, RoundTripDropsRepeatedParentTypes)
    {
        // All five parent types are written, repeats included. Reading keeps the first of each, so
        // b, a80, b, c, a80 comes back as b, a80, c.
        const ItemType type("vok::vm::\xE9", false, {"b", "a\x80", "b", "c", "a\x80"},
            std::auto_ptr<Por::View::Unit>(Comp(Prop("IsInstanceIn", Arr(Str(u"pvk::vms"))))));
        const UnitPtr unit = Qarn::Zel::ItemTypeToUnit(type, Factory());
        // The printed text is UTF-8, so the stored unit 00E9 shows as the bytes C3 A9 and 0080 as
        // C2 80.
        EXPECT_EQ(Printed(*unit),
            " Root (Composite)\n"
            "   [Is (Common::String) = Qarn::Zel::ItemType]\n"
            "   Extensions (Composite)\n"
            "     IsInstanceIn (Array)\n"
            "       0 (Common::String) = pvk::vms\n"
            "   ID (Common::String) = vok::vm::\xC3\xA9\n"
            "     [PrimaryKey (NIL)]\n"
            "   ParentTypes (Array)\n"
            "     0 (Common::String) = b\n"
            "     1 (Common::String) = a\xC2\x80\n"
            "     2 (Common::String) = b\n"
            "     3 (Common::String) = c\n"
            "     4 (Common::String) = a\xC2\x80\n");

        const std::auto_ptr<ItemType> back = Qarn::Zel::UnitToItemType(*unit, Factory());
        EXPECT_EQ(back->ID(), type.ID());
        EXPECT_EQ(back->ParentTypes(), std::vector<std::string>({"b", "a\x80", "c"}));
        ASSERT_TRUE(back->Extensions());
        // The type read back has an extensions unit of its own, equal in content to the one first
        // given.
        EXPECT_NE(back->Extensions().get(), type.Extensions().get());
        EXPECT_TRUE(Por::Util::UnitsEqual(*back->Extensions(), *type.Extensions()));

        const ItemType bare("t", false, std::auto_ptr<Por::View::Unit>());
        const UnitPtr bareUnit = Qarn::Zel::ItemTypeToUnit(bare, Factory());
        // Absent extensions leave the property out altogether, while an empty list of parent types
        // is still written.
        EXPECT_EQ(PropertyNames(*bareUnit), std::vector<std::string>({"ID", "ParentTypes"}));
        EXPECT_FALSE(Qarn::Zel::UnitToItemType(*bareUnit, Factory())->Extensions());
        // Only the ID is required; a self-nesting type does not add itself back.
        const std::auto_ptr<ItemType> onlyID = Qarn::Zel::UnitToItemType(*Comp(Prop("ID", Str(u"t"))), Factory());
        EXPECT_TRUE(onlyID->ParentTypes().empty());
    }

    TEST(ItemTypeUnitTest, ReadingFailuresAreWrappedWithTheirCause)
    {
        struct Case
        {
            const char* name;
            // A plain function pointer is enough, as these lambdas capture nothing. The unit is
            // made when the row runs, since a UnitPtr could not be copied out of the initializer
            // list.
            UnitPtr (*unit)();
            std::uint32_t cause;
        };
        // In the fourth row the first parent type is fine and only the second has the wrong kind;
        // that one element makes the whole type unreadable.
        const std::vector<Case> cases = {
            {"no ID", [] { return Comp(Prop("ParentTypes", Arr())); }, kPropertyNotFound},
            {"ID of another kind", [] { return Comp(Prop("ID", Val(1U))); }, kTypeMismatch},
            {"parent types not an array", [] { return Comp(Prop("ID", Str(u"t")), Prop("ParentTypes", Str(u"p"))); },
                kTypeMismatch},
            {"a parent type of another kind",
                [] { return Comp(Prop("ID", Str(u"t")), Prop("ParentTypes", Arr(Str(u"p"), Val(2U)))); },
                kTypeMismatch},
            {"not a composite", [] { return Str(u"t"); }, kTypeMismatch},
        };
        for (const Case& row : cases)
        {
            SCOPED_TRACE(row.name);
            const UnitPtr unit = row.unit();
            const Common::Error error = TestSupport::ThrownError([&] { Qarn::Zel::UnitToItemType(*unit, Factory()); });
            // Code, tag and message of the outer error are the same for all rows, and the
            // sub-error alone tells what went wrong.
            EXPECT_EQ(error.GetCode(), kUnconvertible);
            EXPECT_EQ(error.GetLineTag(), 0xBBA41F4395E97948ULL);
            EXPECT_EQ(error.GetMessage(), Common::GetMessageString(Common::Msg::PorBlockNotConvertible));
            EXPECT_EQ(error.GetSubError().GetCode(), row.cause);
        }
    }

    TEST(ItemUnitTest, WritesEveryFieldAndReadsBackAnEqualItem)
    {
        const ItemKey key = Key(u"vm1", "vok::vm::machine", {{kG1, "tag"}});
        const std::vector<ItemKey> parents = {Key(u"h", "vok::vm::host"), Key(u"f", "vok::vm::folder")};
        // The data carries a trait on a nested unit, so the comparison after the round trip covers
        // traits as well as values.
        const ItemPtr item = MakeItem(key, u"b", parents, Comp(Prop("a", With(Val(1U), "T", Nil()))), u"Shown");
        const UnitPtr unit = Qarn::Zel::ItemToUnit(*item, u"a", Factory());
        EXPECT_EQ(PropertyNames(*unit),
            std::vector<std::string>({"Attributes", "DisplayedName", "FullPath", "ID", "Parents", "PathElement"}));
        EXPECT_TRUE(Por::Util::UnitsEqual(Por::Util::GetUniqueTrait(*unit, "Is"), *Str(u"Qarn::Zel::Item")));
        EXPECT_TRUE(Por::Util::UnitsEqual(
            Por::Util::GetProperty(*unit, "ID").GetUnit(), *Qarn::Zel::SerializeItemKey(key, Factory())));
        EXPECT_EQ(TextOf(*unit, "DisplayedName"), u"Shown");
        EXPECT_EQ(TextOf(*unit, "PathElement"), u"b");

        const ItemPtr back = Qarn::Zel::UnitToItem(*unit, Factory());
        EXPECT_FALSE(Qarn::Zel::ItemsDiffer(*back, *item));
        // The item read back holds neither the data unit of the first item nor the one inside the
        // tree it was read from.
        EXPECT_NE(back->Data().get(), item->Data().get());
        EXPECT_NE(back->Data().get(), &Por::Util::GetProperty(*unit, "Attributes").GetUnit());
    }

    TEST(ItemUnitTest, AnItemWithoutDataOrParentsRoundTrips)
    {
        const ItemPtr item = MakeItem(Key(u"L", "t"), u"p");
        const UnitPtr unit = Qarn::Zel::ItemToUnit(*item, Common::WString(), Factory());
        // Missing data leaves Attributes out, while missing parents are written as an empty array.
        // Reading accepts that form as well as a unit with no Parents property at all.
        EXPECT_FALSE(Por::Util::FindProperty(*unit, "Attributes"));
        EXPECT_EQ(Por::GetArraySize(Por::Util::GetProperty(*unit, "Parents").GetUnit()), 0U);
        const ItemPtr back = Qarn::Zel::UnitToItem(*unit, Factory());
        EXPECT_FALSE(back->Data());
        EXPECT_TRUE(back->Parents().empty());
        EXPECT_FALSE(Qarn::Zel::ItemsDiffer(*back, *item));

        // A unit written without "Parents" reads as an item without them.
        const ItemPtr bare =
            Qarn::Zel::UnitToItem(*Comp(Prop("ID", Qarn::Zel::SerializeItemKey(Key(u"L", "t"), Factory())),
                                      Prop("DisplayedName", Str(u"d")), Prop("PathElement", Str(u"p"))),
                Factory());
        // That unit had no FullPath either, so the ID and the two names are all that reading an
        // item needs.
        EXPECT_TRUE(bare->Parents().empty());
        EXPECT_FALSE(bare->Data());
    }

    TEST(ItemUnitTest, RepeatedParentsComeBackOnceInFirstOrder)
    {
        // a and tagged share local ID and type, but the tag makes them different keys. The list b,
        // a, b, tagged, a, tagged therefore shrinks to b, a, tagged.
        const ItemKey a = Key(u"a", "t"), b = Key(u"b", "t"), tagged = Key(u"a", "t", {{kG1, "x"}});
        const ItemPtr item = MakeItem(Key(u"L", "t"), u"p", {b, a, b, tagged, a, tagged});
        const ItemPtr back = Qarn::Zel::UnitToItem(*Qarn::Zel::ItemToUnit(*item, u"", Factory()), Factory());
        EXPECT_EQ(back->Parents(), std::vector<ItemKey>({b, a, tagged}));

        // Long lists too: 40 keys, each written twice, the second run reversed.
        std::vector<ItemKey> many, expected;
        // Even i gives 100, 98 and so on down to 62, odd i gives 1, 3 and so on up to 39: forty
        // different IDs in an unsorted sequence. Removing repeats by sorting would lose this
        // order.
        for (int i = 0; i < 40; ++i)
            expected.push_back(Key(Common::WidenString(std::to_string(i % 2 ? i : 100 - i)), "t"));
        many = expected;
        // Makes 80 entries. The second run is reversed, so keeping the last occurrence instead of
        // the first would give the opposite order.
        many.insert(many.end(), expected.rbegin(), expected.rend());
        const ItemPtr long_ = MakeItem(Key(u"L", "t"), u"p", many);
        EXPECT_EQ(
            Qarn::Zel::UnitToItem(*Qarn::Zel::ItemToUnit(*long_, u"", Factory()), Factory())->Parents(), expected);
    }

    TEST(ItemUnitTest, FullPathJoinsTheBasePathAndThePathElement)
    {
        struct Case
        {
            Common::WString base;
            Common::WString element;
            Common::WString fullPath;
        };
        // An empty base adds no separator, so b stays b. Any other base in the table gets one
        // slash added without a look at how it ends: /a/ and b give /a//b. An empty element still
        // leaves the slash, as in a/.
        const std::vector<Case> cases = {
            {u"a", u"b", u"a/b"},
            {u"", u"b", u"b"},
            {u"/a/", u"b", u"/a//b"},
            {u"a", u"", u"a/"},
        };
        for (const Case& row : cases)
        {
            const UnitPtr unit = Qarn::Zel::ItemToUnit(*MakeItem(Key(u"L", "t"), row.element), row.base, Factory());
            EXPECT_EQ(TextOf(*unit, "FullPath"), row.fullPath);
        }
    }

    TEST(ItemUnitTest, ReadingFailuresAreWrappedWithTheirCause)
    {
        // A function, not a value, because the unit is used up by the composite it goes into. Rows
        // that call it capture it by reference, which is why this table needs std::function
        // instead of a function pointer.
        const auto id = [] { return Prop("ID", Qarn::Zel::SerializeItemKey(Key(u"L", "t"), Factory())); };
        struct Case
        {
            const char* name;
            std::function<UnitPtr()> unit;
            // Expected codes from the outermost error inwards.
            std::vector<std::uint32_t> chain;
        };
        const std::vector<Case> cases = {
            {"no ID", [] { return Comp(Prop("DisplayedName", Str(u"d")), Prop("PathElement", Str(u"p"))); },
                {kUnconvertible, kPropertyNotFound}},
            {"no displayed name", [&] { return Comp(id(), Prop("PathElement", Str(u"p"))); },
                {kUnconvertible, kPropertyNotFound}},
            {"no path element", [&] { return Comp(id(), Prop("DisplayedName", Str(u"d"))); },
                {kUnconvertible, kPropertyNotFound}},
            {"displayed name of another kind",
                [&] { return Comp(id(), Prop("DisplayedName", Val(1U)), Prop("PathElement", Str(u"p"))); },
                {kUnconvertible, kTypeMismatch}},
            {"parents not an array",
                [&] {
                    // Parents may be missing, but if the property is there it has to be an array.
                    return Comp(id(), Prop("DisplayedName", Str(u"d")), Prop("PathElement", Str(u"p")),
                        Prop("Parents", Comp()));
                },
                {kUnconvertible, kTypeMismatch}},
            {"a key tag not named by GUID text",
                [] {
                    // The key reader already fails with kUnconvertible and the item reader wraps
                    // that once more, so the same code appears twice in the chain.
                    UnitPtr key = KeyUnit(u"t", u"L");
                    AddProperty(*key, Prop("Tag", Str(u"v")));
                    return Comp(Prop("ID", key), Prop("DisplayedName", Str(u"d")), Prop("PathElement", Str(u"p")));
                },
                {kUnconvertible, kUnconvertible}},
        };
        for (const Case& row : cases)
        {
            SCOPED_TRACE(row.name);
            const UnitPtr unit = row.unit();
            const Common::Error error = TestSupport::ThrownError([&] { Qarn::Zel::UnitToItem(*unit, Factory()); });
            EXPECT_THAT(error, TestSupport::ChainIs(row.chain));
            // Marks the outer error as the item reader's own, also in the last row, where the
            // inner error has the same code.
            EXPECT_EQ(error.GetLineTag(), 0xBBA41F4395E9796DULL);
            EXPECT_EQ(error.GetMessage(), Common::GetMessageString(Common::Msg::PorBlockNotConvertible));
        }
    }
}

namespace
{
    // Of another type than ReadOnlyItem, so it does not lend its fields.
    class LentItem : public Qarn::Zel::ReadOnlyItem
    {
    public:
        explicit LentItem(const Qarn::Zel::ReadOnlyItem& item) : Qarn::Zel::ReadOnlyItem(item) {}
    };

    // MakeItemPatch has to give exactly what writing both items and diffing the results would
    // give. The long way serves as the measure, so no expected patches are written down by hand.
    TEST(ItemPatchTest, IsThePackedDiffOfTheWholeForms)
    {
        const ItemKey a = Key(u"a", "vok::t");
        const ItemKey b = Key(u"b", "vok::t");
        const ItemKey tagged = Key(u"a", "vok::t", {{kG1, "x"}});
        // Makes a separate unit for each item, so equal data is recognised by content and not by
        // address.
        const auto data = [](double value) { return Comp(Prop("size", Val(value)), Prop("name", Str(u"n"))); };
        struct Case
        {
            const char* name;
            ItemPtr before;
            ItemPtr after;
        };
        // A plain array of items, because its elements are built in place; a vector would have to
        // copy the owning pointers from const elements. The NaN row matters because NaN is unequal
        // to itself: patch and whole diff have to treat it alike. The last row changes key, names,
        // parents and data together.
        Case cases[] = {
            {"equal", MakeItem(a, u"p", {b}), MakeItem(a, u"p", {b})},
            {"parent removed", MakeItem(a, u"p", {b, a}), MakeItem(a, u"p", {b})},
            {"parents reordered", MakeItem(a, u"p", {b, a}), MakeItem(a, u"p", {a, b})},
            {"parents emptied", MakeItem(a, u"p", {b}), MakeItem(a, u"p")},
            {"displayed name", MakeItem(a, u"p", {b}), MakeItem(a, u"p", {b}, UnitPtr(), u"other")},
            {"path element", MakeItem(a, u"p", {b}), MakeItem(a, u"q", {b})},
            {"local ID", MakeItem(a, u"p", {b}), MakeItem(b, u"p", {b})},
            {"key tag", MakeItem(a, u"p", {b}), MakeItem(tagged, u"p", {b})},
            {"data added", MakeItem(a, u"p", {b}), MakeItem(a, u"p", {b}, data(1.0))},
            {"data removed", MakeItem(a, u"p", {b}, data(1.0)), MakeItem(a, u"p", {b})},
            {"equal data", MakeItem(a, u"p", {b}, data(1.0)), MakeItem(a, u"p", {b}, data(1.0))},
            {"NaN data", MakeItem(a, u"p", {b}, data(std::nan(""))), MakeItem(a, u"p", {b}, data(std::nan("")))},
            {"changed data", MakeItem(a, u"p", {b}, data(1.0)), MakeItem(a, u"p", {a}, data(2.0))},
            {"everything", MakeItem(a, u"p", {b}, data(1.0)), MakeItem(tagged, u"q", {}, UnitPtr(), u"other")},
        };
        for (Case& c : cases)
        {
            // The cast holds because MakeItem creates nothing but ReadOnlyItem objects. The copy
            // has the same values under another dynamic type.
            const LentItem lentBefore(static_cast<const Qarn::Zel::ReadOnlyItem&>(*c.before));
            const LentItem lentAfter(static_cast<const Qarn::Zel::ReadOnlyItem&>(*c.after));
            // Runs the same change with two lending items, with a mix, and with none that lends,
            // so the patch cannot depend on how the fields are reached.
            const std::pair<const Qarn::Zel::Item*, const Qarn::Zel::Item*> pairs[] = {
                {c.before.get(), c.after.get()}, {&lentBefore, c.after.get()}, {&lentBefore, &lentAfter}};
            for (const auto& pair : pairs)
            {
                // Both sides use an empty base path, so FullPath equals the path element. A change
                // from p to q thus shows up in two properties of the whole diff, and the patch has
                // to contain both.
                const UnitPtr whole = Por::Util::MakePackedDiff(*Qarn::Zel::ItemToUnit(*pair.first, u"", Factory()),
                    *Qarn::Zel::ItemToUnit(*pair.second, u"", Factory()), Factory());
                const UnitPtr patch = Qarn::Zel::MakeItemPatch(*pair.first, *pair.second, Factory());
                // The printed form makes a mismatch readable in the test output; the byte
                // comparison after it holds the encoded forms to the same result.
                EXPECT_EQ(Printed(*patch), Printed(*whole)) << c.name;
                EXPECT_EQ(TestSupport::CanonicalBytes(*patch), TestSupport::CanonicalBytes(*whole)) << c.name;
            }
        }
    }
}
