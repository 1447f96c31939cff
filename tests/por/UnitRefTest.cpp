/*
 * Checks lookups by key through a reference to a unit that may be null. A map takes two forms: an
 * array of composites with the properties first and second, or a composite whose property names
 * are the keys. A lookup that finds nothing gives a null reference, so lookups can be chained and
 * the error comes when the unit is read.
 */
#include "por/UnitRef.h"

#include "por/ModuleError.h"
#include "UnitSamples.h"

#include <gtest/gtest.h>

namespace
{
    using namespace Samples;
    using Por::Util::ConstructionUnitRef;
    using Por::Util::ViewUnitRef;

    PropertyPtr Key(const Common::WString& key) { return Prop("first", Str(key)); }

    UnitPtr Pair(const Common::WString& key, UnitPtr value) { return Comp(Key(key), Prop("second", value)); }

    // Get throws on a null reference, so a missing key surfaces as a ModuleError and not as a null
    // dereference.
    std::uint32_t Number(const ViewUnitRef& ref) { return Por::Util::GetUnitValue<std::uint32_t>(*ref.Get()); }

    TEST(UnitRefTest, NullReferenceFailsOnlyWhenRead)
    {
        const ViewUnitRef null;
        EXPECT_FALSE(null.IsValid());
        EXPECT_FALSE(null.FindMapValue("a").IsValid());
        try
        {
            null.Get();
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(error.GetCode(), 0xFA0016U);
            EXPECT_EQ(error.GetMessage(), u"POR: The array element cannot be found.");
            EXPECT_EQ(error.GetNumberParameter("TraceLevel"), 1U);
            EXPECT_TRUE(error.GetSubError().IsEmpty());
        }
        const UnitPtr unit = Nil();
        EXPECT_EQ(ViewUnitRef(unit.get()).Get(), unit.get());
        EXPECT_NO_THROW(ViewUnitRef(unit.get()).ThrowIfNull());
    }

    TEST(UnitRefTest, MapsOfPairsAndComposites)
    {
        // The 9 is no pair and is passed over. Of the two entries for a, the earlier one wins,
        // giving 1 and not 3.
        const UnitPtr pairs = Arr(Val(9U), Pair(u"a", Val(1U)), Pair(u"b", Val(2U)), Pair(u"a", Val(3U)));
        const ViewUnitRef map(pairs.get());
        EXPECT_EQ(Number(map.FindMapValue("a")), 1U);
        EXPECT_EQ(Number(map.FindMapValue("b")), 2U);
        EXPECT_FALSE(map.FindMapValue("c").IsValid());

        const UnitPtr composite = Comp(Prop("From", Val(4U)), Prop("To", Val(5U)));
        EXPECT_EQ(Number(ViewUnitRef(composite.get()).FindMapValue("To")), 5U);
        EXPECT_FALSE(ViewUnitRef(composite.get()).FindMapValue("first").IsValid());
        EXPECT_FALSE(ViewUnitRef(Str(u"a").get()).FindMapValue("a").IsValid());
    }

    TEST(UnitRefTest, FirstMatchingKeyDecidesEvenWithoutAValue)
    {
        // The first entry has the key but no second property; the search ends there and does not
        // go on to the 1 behind it.
        const UnitPtr pairs = Arr(Comp(Key(u"k")), Pair(u"k", Val(1U)));
        EXPECT_FALSE(ViewUnitRef(pairs.get()).FindMapValue("k").IsValid());
    }

    TEST(UnitRefTest, KeysAreNarrowedAndNonTextReadsAsEmpty)
    {
        // U+0141 is narrowed to its low byte 0x41, the letter A, so looking up A finds the 2.
        const UnitPtr pairs = Arr(Comp(Prop("first", Val(7U)), Prop("second", Val(1U))), Pair(u"\u0141", Val(2U)));
        const ViewUnitRef map(pairs.get());
        EXPECT_EQ(Number(map.FindMapValue("")), 1U);
        EXPECT_EQ(Number(map.FindMapValue("A")), 2U);
        const UnitPtr nilKey = Arr(Comp(Prop("first", Nil()), Prop("second", Val(3U))));
        EXPECT_EQ(Number(ViewUnitRef(nilKey.get()).FindMapValue("")), 3U);
    }

    TEST(UnitRefTest, ConstructionFormGivesWritableUnits)
    {
        UnitPtr pairs = Arr(Pair(u"a", Comp()));
        Por::Construction::Unit* value = ConstructionUnitRef(pairs.get()).FindMapValue("a").Get();
        UnitPtr unit = Val(1U);
        // The pointer leads into the tree that pairs still owns, so the property added here is
        // found through a view of the same tree.
        CompositeOf(*value).Add(Prop("x", unit));
        EXPECT_EQ(Number(ViewUnitRef(pairs.get()).FindMapValue("a").FindMapValue("x")), 1U);
    }
}
