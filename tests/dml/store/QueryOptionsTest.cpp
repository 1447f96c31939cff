/*
 * Checks the functions that read and write query options, which come as a composite or as an array
 * of "first"/"second" entries. The tests build units with the sample helpers, pass them to
 * Dml::Query and compare the result or the code of the error thrown. Sort orders are compared as
 * text: ParseSortingOptions turns the options into keys and Describe turns the keys into one
 * string, so path, kind, direction and order are checked together. The later tests build or change
 * options first and then read them back through the readers that the earlier ones cover.
 */
#include "por/UnitSamples.h"

#include "dml/store/Errors.h"
#include "dml/store/ObjectIdentity.h"
#include "dml/store/QueryOptions.h"
#include "por/ArrayAccess.h"
#include "por/UnitCopy.h"
#include "por/UnitRef.h"
#include "por/UnitUtilities.h"
#include "por/ops/UnitEquality.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Samples;

namespace
{
    // Expected where a reader needs a unit that is absent: no sorting options, no counter, or a
    // counter without its template.
    const std::uint32_t kNullReferenceCode = 0xFA0016;

    // The trait's value is nil, as the cases tell traits apart by name. The marked unit is
    // returned, so calls can be nested to put two traits on one leaf.
    UnitPtr Trait(UnitPtr unit, const Por::PropertyName& name) { return With(unit, name, Nil()); }

    // Gives the composite form of the map; the array form is built from MapEntry.
    UnitPtr Options(UnitPtr sorting) { return Comp(Prop("SortingOptions", sorting)); }

    // The array form of an options map with one entry.
    UnitPtr MapEntry(const Common::WString& name, UnitPtr value)
    {
        return Comp(Prop("first", Str(name)), Prop("second", value));
    }

    // "path kind" per key, "desc" for a descending one, joined by "; ".
    std::string Describe(const std::vector<Por::Util::SortKey>& keys)
    {
        std::string text;
        for (const Por::Util::SortKey& key : keys)
        {
            // Each key adds at least a blank and its kind, even with an empty path, so the text is
            // empty before the first key and not after it.
            if (!text.empty())
                text += "; ";
            // Narrows one character at a time, which keeps the ASCII paths of these cases intact.
            for (Common::WChar c : key.path)
                text += static_cast<char>(c);
            // The blank stands even after an empty path: a descending 32-bit signed leaf at the
            // top gives " 7 desc".
            text += " " + std::to_string(key.kind) + (key.descending ? " desc" : "");
        }
        return text;
    }

    std::string Parse(const Por::View::Unit& options) { return Describe(Dml::Query::ParseSortingOptions(options)); }
}

// A sort key is found by walking down to a leaf. The names on the way form the path, the leaf's
// value gives the kind and its traits the direction. The kinds seen here are 0 for nil, 1 for
// bool, 6 and 7 for unsigned and signed 32-bit, 9 for signed 64-bit, 10 for double and 13 for a
// string. Arrays add no part to the path, so both elements of an inner array under "a" start with
// ".a". In ".a..b^^c" the first dot separates and the doubled characters belong to the name
// "a.b^c".
TEST(QueryOptionsTest, SortGrammar)
{
    const struct
    {
        const char* name;
        // A builder, so that the unit is made in the loop turn that uses it and freed at the end
        // of that turn.
        std::function<UnitPtr()> options;
        const char* keys;
    } cases[] = {
        {"one element with a descending leaf",
            [] { return Options(Arr(Comp(Prop("DmlTimeStamp", Trait(Val(0LL), "Descending"))))); },
            ".DmlTimeStamp 9 desc"},
        {"elements in order of priority",
            [] {
                // "b" comes before "a" so that keys put in order of name, and not of position,
                // would fail the comparison.
                return Options(
                    Arr(Comp(Prop("b", Val(std::uint32_t(0)))), Comp(Prop("a", Trait(Str(u""), "Descending")))));
            },
            ".b 6; .a 13 desc"},
        {"only the first property of a composite",
            [] { return Options(Arr(Comp(Prop("a", Comp(Prop("b", Nil()), Prop("c", Nil())))))); }, ".a.b 0"},
        {"an inner array adds every element at its own path",
            [] { return Options(Arr(Comp(Prop("a", Arr(Comp(Prop("b", Nil())), Comp(Prop("c", Val(true)))))))); },
            ".a.b 0; .a.c 1"},
        {"a composite at the top walks its first property",
            [] { return Options(Comp(Prop("x", Val(1.5)), Prop("y", Nil()))); }, ".x 10"},
        {"a leaf at the top has the empty path", [] { return Options(Trait(Val(std::int32_t(1)), "Descending")); },
            " 7 desc"},
        {"an empty array has no keys", [] { return Options(Arr()); }, ""},
        {"separators in names are doubled", [] { return Options(Arr(Comp(Prop("a.b^c", Nil())))); }, ".a..b^^c 0"},
        {"\"Ascending\" without its blank does not count",
            [] { return Options(Arr(Comp(Prop("a", Trait(Trait(Nil(), "Descending"), "Ascending"))))); }, ".a 0 desc"},
        {"\"Ascending \" overrides \"Descending\"",
            [] { return Options(Arr(Comp(Prop("a", Trait(Trait(Nil(), "Descending"), "Ascending "))))); }, ".a 0"},
        {"\"Ascending \" alone", [] { return Options(Arr(Comp(Prop("a", Trait(Nil(), "Ascending "))))); }, ".a 0"},
        {"the array map form",
            [] { return Arr(MapEntry(u"SortingOptions", Arr(Comp(Prop("a", Trait(Nil(), "Descending")))))); },
            ".a 0 desc"},
    };
    for (const auto& c : cases)
    {
        UnitPtr options = c.options();
        // Asks whether the option is present, not whether it yields keys: the empty array passes
        // here and still gives no key below.
        EXPECT_TRUE(Dml::Query::FindSortingOptions(*options)) << c.name;
        EXPECT_EQ(c.keys, Parse(*options)) << c.name;
    }
}

// The message holds the path of the array, not of the bad element. In the first case the array is
// at the top, so its path is empty. In the second it is the value of "b.c" under "a", which gives
// ".a.b..c" with the dot of the name doubled.
TEST(QueryOptionsTest, SortElementThatIsNoCompositeNamesTheArray)
{
    const struct
    {
        std::function<UnitPtr()> options;
        const char16_t* message;
    } cases[] = {
        {[] { return Options(Arr(Comp(Prop("a", Nil())), Str(u"x"))); },
            u"DML: In sorting spec within array '', composite items are expected."},
        {[] { return Options(Arr(Comp(Prop("a", Comp(Prop("b.c", Arr(Arr()))))))); },
            u"DML: In sorting spec within array '.a.b..c', composite items are expected."},
    };
    for (const auto& c : cases)
    {
        UnitPtr options = c.options();
        // The first case opens with a valid element; the string after it still makes the whole
        // call fail, so no partial list of keys is returned.
        const Common::Error error = TestSupport::ThrownError([&] { Dml::Query::ParseSortingOptions(*options); });
        EXPECT_EQ(Dml::kSortingItemsNotCompositeCode, error.GetCode());
        EXPECT_EQ(1U, error.GetNumberParameter("TraceLevel"));
        EXPECT_THAT(error, TestSupport::CatalogueMessageIs(c.message));
    }
    // Parsing needs the option to be there, while FindSortingOptions merely reports that it is
    // not.
    EXPECT_EQ(kNullReferenceCode, TestSupport::CodeOf([] { Dml::Query::ParseSortingOptions(*Comp()); }));
}

TEST(QueryOptionsTest, ReadersTakeBothMapForms)
{
    // The expected template, equal in content to the one that counter() nests in both maps. It is
    // a unit of its own because those are owned by their maps.
    UnitPtr counterTemplate = Comp(Prop("ID", Trait(Val(std::uint32_t(1)), "PrimaryKey")));
    // Called once for each map, since a unit passed to Prop or MapEntry becomes part of that map
    // and cannot serve the other.
    std::function<UnitPtr()> counter = [] {
        return Comp(Prop("CounterObjectTemplate", Comp(Prop("ID", Trait(Val(std::uint32_t(1)), "PrimaryKey")))));
    };
    UnitPtr composite = Comp(Prop("Counter", counter()), Prop("SortingOptions", Arr()),
        Prop("OffsetOptions", Val(std::uint32_t(2))), Prop("LimitOptions", Val(std::uint32_t(3))),
        Prop("FullObjectNotifications", Val(true)), Prop("ReentrantNotifications", Val(true)));
    // Holds the same six options with the same values as the composite, so one set of checks fits
    // both.
    UnitPtr array = Arr(MapEntry(u"Counter", counter()), MapEntry(u"SortingOptions", Arr()),
        MapEntry(u"OffsetOptions", Val(std::uint32_t(2))), MapEntry(u"LimitOptions", Val(std::uint32_t(3))),
        MapEntry(u"FullObjectNotifications", Val(true)), MapEntry(u"ReentrantNotifications", Val(true)));
    // Plain pointers are enough for the loop: the two units stay owned by the variables above.
    for (const Por::View::Unit* options : {composite.get(), array.get()})
    {
        EXPECT_TRUE(Dml::Query::FindCounter(*options));
        EXPECT_TRUE(Dml::Query::FindSortingOptions(*options));
        EXPECT_TRUE(Dml::Query::FindOffsetOptions(*options));
        EXPECT_TRUE(Dml::Query::FindLimitOptions(*options));
        EXPECT_TRUE(Dml::Query::GetFullObjectNotifications(*options));
        EXPECT_TRUE(Dml::Query::GetReentrantNotifications(*options));
        EXPECT_TRUE(Por::Util::UnitsEqual(*counterTemplate, Dml::Query::GetCounterObjectTemplate(*options)));
    }

    UnitPtr emptyComposite = Comp();
    UnitPtr emptyArray = Arr();
    // A missing option is no error for the finders, and a missing flag reads as false. The
    // template getter has no such default and throws.
    for (const Por::View::Unit* empty : {emptyComposite.get(), emptyArray.get()})
    {
        EXPECT_FALSE(Dml::Query::FindCounter(*empty));
        EXPECT_FALSE(Dml::Query::FindSortingOptions(*empty));
        EXPECT_FALSE(Dml::Query::FindOffsetOptions(*empty));
        EXPECT_FALSE(Dml::Query::FindLimitOptions(*empty));
        EXPECT_FALSE(Dml::Query::GetFullObjectNotifications(*empty));
        EXPECT_FALSE(Dml::Query::GetReentrantNotifications(*empty));
        EXPECT_EQ(kNullReferenceCode, TestSupport::CodeOf([&] { Dml::Query::GetCounterObjectTemplate(*empty); }));
    }
    // With "Counter" present but empty the error is the same as with no counter at all.
    UnitPtr counterWithoutTemplate = Comp(Prop("Counter", Comp()));
    EXPECT_EQ(kNullReferenceCode,
        TestSupport::CodeOf([&] { Dml::Query::GetCounterObjectTemplate(*counterWithoutTemplate); }));

    // Neither the number 1 nor the text "true" is converted to a bool. A flag of another kind
    // throws instead of falling back to false, the result for a missing flag.
    UnitPtr wrongKind =
        Comp(Prop("FullObjectNotifications", Val(std::uint32_t(1))), Prop("ReentrantNotifications", Str(u"true")));
    EXPECT_EQ(Por::kTypeMismatchCode, TestSupport::CodeOf([&] { Dml::Query::GetFullObjectNotifications(*wrongKind); }));
    EXPECT_EQ(Por::kTypeMismatchCode, TestSupport::CodeOf([&] { Dml::Query::GetReentrantNotifications(*wrongKind); }));
}

// Both map forms; the caller's options are never changed, and options
// that do not ask for full objects pass as the same handle.
TEST(QueryOptionsTest, WithoutFullObjectNotificationsAsksForKeysAndDiffs)
{
    typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;
    // release() hands the unit from its single owner to the shared handle, which then deletes it.
    const SharedUnit composite(
        Comp(Prop("FullObjectNotifications", Val(true)), Prop("LimitOptions", Val(3U))).release());
    // The flag is the second entry here but the first property above, so its position must not
    // matter.
    const SharedUnit array(
        Arr(MapEntry(u"LimitOptions", Val(3U)), MapEntry(u"FullObjectNotifications", Val(true))).release());
    for (const SharedUnit& options : {composite, array})
    {
        const SharedUnit without = Dml::Query::WithoutFullObjectNotifications(options, Factory());
        ASSERT_TRUE(without);
        // The flag was on, so a different unit has to come back; the same handle would mean that
        // the caller's options had been kept or edited in place.
        EXPECT_NE(options, without);
        EXPECT_FALSE(Dml::Query::GetFullObjectNotifications(*without));
        EXPECT_TRUE(Dml::Query::FindLimitOptions(*without));
        EXPECT_TRUE(Dml::Query::GetFullObjectNotifications(*options));
    }
    const SharedUnit off(Comp(Prop("FullObjectNotifications", Val(false))).release());
    const SharedUnit none(Comp().release());
    // Compares handles, not contents: null, a flag set to false and a missing flag come back
    // without a copy.
    for (const SharedUnit& options : {SharedUnit(), off, none})
        EXPECT_EQ(options, Dml::Query::WithoutFullObjectNotifications(options, Factory()));
    const SharedUnit wrongKind(Comp(Prop("FullObjectNotifications", Val(1U))).release());
    EXPECT_EQ(Por::kTypeMismatchCode,
        TestSupport::CodeOf([&] { Dml::Query::WithoutFullObjectNotifications(wrongKind, Factory()); }));
}

// The add functions take a template whose path and leaf value say what to sort by. Repeated calls
// append to the same "SortingOptions", so the first sort added keeps the highest priority.
TEST(QueryOptionsTest, BuiltSortsParseBack)
{
    Por::Construction::UnitFactory& factory = Factory();
    UnitPtr options = Comp();
    UnitPtr stampTemplate = Comp(Prop("DmlTimeStamp", Val(0LL)));
    Dml::Query::AddDescendingSort(*options, *stampTemplate, factory);
    // Set between two sorts to show that the limit and the sort keys live side by side in one
    // options unit.
    Dml::Query::SetLimit(*options, 1, factory);
    EXPECT_EQ(".DmlTimeStamp 9 desc", Parse(*options));
    EXPECT_EQ(1U,
        Por::Util::GetUnitValue<std::uint32_t>(
            *Por::Util::ViewUnitRef(options.get()).FindMapValue("LimitOptions").Get()));
    // The template itself stays unmarked.
    EXPECT_FALSE(Por::Util::HasTrait(Por::Util::GetProperty(*stampTemplate, "DmlTimeStamp").GetUnit(), "Descending"));

    UnitPtr nameTemplate = Comp(Prop("info", Comp(Prop("name", Str(u"")))));
    Dml::Query::AddDescendingSort(*options, *nameTemplate, factory);
    // The direction is passed as the trait's name. "Ascending " needs its trailing blank, as that
    // is the spelling the parser recognises.
    Dml::Query::AddSort(*options, *Comp(Prop("size", Val(std::uint32_t(0)))), "Ascending ", factory);
    EXPECT_EQ(".DmlTimeStamp 9 desc; .info.name 13 desc; .size 6", Parse(*options));

    // Templates that end in an array or an empty composite add nothing, not
    // even an empty "SortingOptions".
    UnitPtr untouched = Comp();
    Dml::Query::AddDescendingSort(*untouched, *Comp(Prop("a", Comp())), factory);
    Dml::Query::AddDescendingSort(*untouched, *Comp(Prop("a", Arr(Val(true)))), factory);
    Dml::Query::AddDescendingSort(*untouched, *Comp(), factory);
    // FindSortingOptions is true even for an empty array, so false proves that none of the three
    // calls created the option.
    EXPECT_FALSE(Dml::Query::FindSortingOptions(*untouched));
}

TEST(QueryOptionsTest, SetLimitAndOptionKinds)
{
    Por::Construction::UnitFactory& factory = Factory();
    // Reads through the map view and so takes both forms. The option must exist, as the result of
    // the lookup is dereferenced unchecked.
    auto limitOf = [](const Por::View::Unit& options) {
        return Por::Util::GetUnitValue<std::uint32_t>(
            *Por::Util::ViewUnitRef(&options).FindMapValue("LimitOptions").Get());
    };
    UnitPtr options = Comp();
    Dml::Query::SetLimit(*options, 10, factory);
    // A second call overwrites the value, so the result is 20 and not the 10 set first.
    Dml::Query::SetLimit(*options, 20, factory);
    EXPECT_EQ(20U, limitOf(*options));

    UnitPtr signedLimit = Comp(Prop("LimitOptions", Val(std::int32_t(4))));
    // A limit stored as a signed number is refused, not converted, and the old value 4 survives
    // the failed call.
    EXPECT_EQ(Por::kTypeMismatchCode, TestSupport::CodeOf([&] { Dml::Query::SetLimit(*signedLimit, 1, factory); }));
    EXPECT_EQ(4, Por::Util::GetUnitValue<std::int32_t>(Por::Util::GetProperty(*signedLimit, "LimitOptions").GetUnit()));

    // The array form is written where the option exists and refused where
    // it would have to be added.
    UnitPtr arrayForm = Arr(MapEntry(u"LimitOptions", Val(std::uint32_t(5))));
    EXPECT_TRUE(Dml::Query::FindLimitOptions(*arrayForm));
    // Changes the value inside the existing entry: 5 becomes 6 and the array keeps its one entry.
    Dml::Query::SetLimit(*arrayForm, 6, factory);
    EXPECT_EQ(6U, limitOf(*arrayForm));
    // "Counter" has no entry in this array, so it would have to be added. The call throws and the
    // size checked next is still 1.
    EXPECT_EQ(Por::kTypeMismatchCode, TestSupport::CodeOf([&] { Dml::Query::AddCounter(*arrayForm, factory); }));
    EXPECT_EQ(1U, Por::GetArraySize(*arrayForm));

    // An option of another kind comes back as it is.
    UnitPtr odd = Comp(Prop("X", Str(u"s")));
    // The kind in the function's name applies to an option it has to create. Callers that need an
    // array must check what they get, because an existing string is handed back as a string.
    Por::Construction::Unit& x = Dml::Query::GetOrAddArrayOption(*odd, "X", factory);
    EXPECT_EQ(u"s", Por::Util::GetUnitValue<Common::WString>(x));
    // Options that are missing start out as 0, an empty composite and an empty array.
    EXPECT_EQ(0U, Por::Util::GetUnitValue<std::uint32_t>(Dml::Query::GetOrAddUnsignedOption(*odd, "Y", factory)));
    EXPECT_TRUE(Por::Util::IsComposite(Dml::Query::GetOrAddCompositeOption(*odd, "Z", factory)));
    EXPECT_EQ(0U, Por::GetArrayValue(Dml::Query::GetOrAddArrayOption(*odd, "W", factory)).GetSize());
    UnitPtr textSorting = Comp(Prop("SortingOptions", Str(u"s")));
    // GetSortingOptionsArray does check the kind: text under "SortingOptions" throws, where
    // GetOrAddArrayOption would return it.
    EXPECT_EQ(Por::kTypeMismatchCode,
        TestSupport::CodeOf([&] { Dml::Query::GetSortingOptionsArray(*textSorting, factory); }));
}

TEST(QueryOptionsTest, AddCounterMakesAVersion4Key)
{
    Por::Construction::UnitFactory& factory = Factory();
    UnitPtr options = Comp();
    Dml::Query::AddCounter(*options, factory);
    const Por::View::Unit& first = Dml::Query::GetCounterObjectTemplate(*options);
    const Por::View::Unit& id = Por::Util::GetProperty(first, "ID").GetUnit();
    // Compares addresses: the key object is the "ID" unit inside the template, not a copy of it.
    EXPECT_EQ(&id, &Dml::GetKeyObject(first));
    EXPECT_TRUE(Por::Util::HasTrait(id, "PrimaryKey"));
    // Copied out by value, because the second AddCounter below puts another key into the same
    // options.
    const Por::Guid firstId = Por::Util::GetUnitValue<Por::Guid>(id);
    // The top four bits of Data3 hold the GUID's version: 0x4ABC shifted right by 12 gives 4.
    EXPECT_EQ(4, firstId.Data3 >> 12);
    // The top two bits of this byte hold the variant and must be 1 and 0, so values from 0x80 to
    // 0xBF pass.
    EXPECT_EQ(0x80, firstId.Data4[0] & 0xC0);

    Dml::Query::AddCounter(*options, factory);
    const Por::View::Unit& second = Dml::Query::GetCounterObjectTemplate(*options);
    // The second call replaced the template; a single property under "Counter" shows that nothing
    // was added beside it.
    EXPECT_TRUE(Por::Util::HasSingleProperty(*Por::Util::ViewUnitRef(options.get()).FindMapValue("Counter").Get()));
    EXPECT_NE(firstId, Por::Util::GetUnitValue<Por::Guid>(Por::Util::GetProperty(second, "ID").GetUnit()));
}

TEST(QueryOptionsTest, CounterTemplatesAndCounterObjects)
{
    Por::Construction::UnitFactory& factory = Factory();
    UnitPtr options = Comp(Prop("LimitOptions", Val(std::uint32_t(3))));
    // A snapshot for comparison after the failing call, which must leave the options as they were,
    // without a half-built "Counter".
    UnitPtr before = Por::Util::CopyUnit(*options, factory);
    // No property has the "PrimaryKey" trait, so there is no key to identify the counter object
    // by.
    UnitPtr keyless = Comp(Prop("a", Val(true)));
    const Common::Error error =
        TestSupport::ThrownError([&] { Dml::Query::SetCounterObjectTemplate(*options, *keyless, factory); });
    EXPECT_EQ(Dml::kObjectIdentificationNotFoundCode, error.GetCode());
    EXPECT_TRUE(Por::Util::UnitsEqual(*before, *options));

    // "CounterValue" is a signed 64-bit number here, a kind that the counter reader does not
    // accept. This shows that MakeCounterObject replaces the value and does not keep its kind.
    UnitPtr counterTemplate = Comp(Prop("ID", Trait(Str(u"count"), "PrimaryKey")), Prop("CounterValue", Val(7LL)));
    Dml::Query::SetCounterObjectTemplate(*options, *counterTemplate, factory);
    EXPECT_TRUE(Por::Util::UnitsEqual(*counterTemplate, Dml::Query::GetCounterObjectTemplate(*options)));

    UnitPtr counted = Dml::Query::MakeCounterObject(42, *counterTemplate, factory);
    EXPECT_EQ(42U, Dml::Query::GetCounterValue(*counted));
    // The counted object keeps the template's key, which lets a receiver match it to the counter
    // that was asked for.
    EXPECT_EQ(Dml::GetObjectID(*counterTemplate), Dml::GetObjectID(*counted));
    // The template's 64-bit "CounterValue" was replaced, and reads as 0.
    EXPECT_EQ(0U, Dml::Query::GetCounterValue(*counterTemplate));
    EXPECT_EQ(0U, Dml::Query::GetCounterValue(*Comp()));
    // Not even a composite, so the 5 is not taken for a count. Unlike the option readers, this one
    // answers 0 where the kind is wrong.
    EXPECT_EQ(0U, Dml::Query::GetCounterValue(*Val(std::uint32_t(5))));
}
