/*
 * Checks merging a diff into a unit, both through MergeByDiffKind and through ApplyDiff, which
 * also demands a packed diff and wraps errors. Successful merges come from tables of unit, diff
 * and expected result, run by RunMergeCases. Refusals come from one shared table, ErrorCases,
 * which three tests use to check error chains, the wrapping text and line tags. The remaining
 * tests cover whole patches, masking of hidden values, failing allocations and units that cannot
 * be printed.
 */
#include "DiffSamples.h"

#include "common/MessageCatalogue.h"
#include "por/ModuleError.h"
#include "por/UnitNesting.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitMerge.h"
#include "support/AllocationFailure.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Samples;
using Por::Util::ApplyDiff;
using Por::Util::MergeByDiffKind;

namespace
{
    // Each call makes a fresh unit, so table rows can be copied and run by several tests without
    // sharing units or giving them away.
    typedef std::function<UnitPtr()> Maker;

    struct MergeCase
    {
        const char* name;
        Maker unit;
        Maker diff;
        Maker expected;
    };

    UnitPtr U32(std::uint32_t value) { return Val(value); }
    UnitPtr I64(long long value) { return Val(value); }

    // Besides the expected result, this checks that a merge returns a new object and leaves both
    // inputs as they were, by comparing their printed text before and after.
    void RunMergeCases(const std::vector<MergeCase>& cases)
    {
        for (const MergeCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            const UnitPtr unit = c.unit();
            const UnitPtr diff = c.diff();
            const std::string unitBefore = Printed(*unit);
            const std::string diffBefore = Printed(*diff);
            UnitPtr result;
            try
            {
                result = MergeByDiffKind(*unit, *diff, Factory(), false);
            }
            catch (const Common::Error& error)
            {
                // An error fails this case only. There is no result to compare, so the loop goes
                // on to the next one.
                ADD_FAILURE() << "error " << std::hex << error.GetCode();
                continue;
            }
            EXPECT_TRUE(SameUnit(result.get(), c.expected().get()));
            // Holds for the empty diff too: the caller gets a copy, never the unit it passed in.
            EXPECT_NE(result.get(), static_cast<Por::Construction::Unit*>(unit.get()));
            EXPECT_EQ(Printed(*unit), unitBefore);
            EXPECT_EQ(Printed(*diff), diffBefore);
        }
    }


    // Error messages are UTF-16. Converting them to UTF-8 lets the tests compare them with the
    // printed text of units.
    std::string Narrow(const Common::WString& text)
    {
        std::string bytes;
        Common::Utf16ToUtf8(bytes, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return bytes;
    }

    const std::uint32_t kMerge = Por::kMergeFailedCode;
    const std::uint32_t kInternal = Por::kInternalErrorCode;
    const std::uint32_t kMismatch = Por::kTypeMismatchCode;
    // Shows up below as the inner error when an entry lacks a property that the merge has to read.
    const std::uint32_t kNotFound = 0xFA000D;
}

TEST(UnitMergeTest, MarkersChooseHowALevelIsRead)
{
    // EmptyDiff is decisive even beside a full copy. FullElementCopy takes the diff's value
    // instead of merging, and FixedTraitedFullCopy decides about the unit's traits: without it,
    // [1] with A and B=1 under a copy of [2] with B=1 gives [2] with A and a single B. The
    // traits-only form leaves the value alone, down to the traits of nested properties.
    RunMergeCases({
        {"the empty diff copies the unit", [] { return With(Comp(Prop("a", Arr(U32(1)))), "T", U32(1)); },
            [] { return Marked(Nil(), Names::kEmptyDiff); },
            [] { return With(Comp(Prop("a", Arr(U32(1)))), "T", U32(1)); }},
        {"EmptyDiff wins over FullElementCopy", [] { return U32(1); },
            [] { return Marked(Arr(U32(2)), Names::kEmptyDiff, Names::kFullElementCopy); }, [] { return U32(1); }},
        {"a fixed-traited full copy replaces value and traits", [] { return With(Arr(U32(1)), "A", Nil()); },
            [] {
                // The markers steer the merge and do not reach the result. B is an ordinary trait
                // and is carried over, while the unit's A is dropped.
                return With(Marked(Arr(U32(2), U32(3)), Names::kPackedDiff, Names::kFullElementCopy,
                                Names::kFixedTraitedFullCopy),
                    "B", U32(1));
            },
            [] { return With(Arr(U32(2), U32(3)), "B", U32(1)); }},
        {"a full copy without FixedTraitedFullCopy keeps the unit's traits too",
            [] { return With(With(Arr(U32(1)), "A", Nil()), "B", U32(1)); },
            [] { return With(Marked(Arr(U32(2)), Names::kFullElementCopy), "B", U32(1)); },
            [] { return With(With(Arr(U32(2)), "A", Nil()), "B", U32(1)); }},
        {"a full copy takes other diff traits as they stand, entries included", [] { return Arr(); },
            [] {
                // In a full copy the entry is not carried out as an addition of 1. The result's A
                // holds the entry itself.
                return With(
                    Marked(Arr(), Names::kFullElementCopy, Names::kFixedTraitedFullCopy), "A", Addition(U32(1)));
            },
            [] { return With(Arr(), "A", Addition(U32(1))); }},
        {"traits only keeps the composite's properties and changes its traits",
            [] { return With(Comp(Prop("a", U32(1)), Prop("b", With(Nil(), "Deep", Nil()))), "A", U32(1)); },
            [] { return With(With(TraitsOnly(), "A", Removal(U32(1))), "A", Addition(U32(2))); },
            [] { return With(Comp(Prop("a", U32(1)), Prop("b", With(Nil(), "Deep", Nil()))), "A", U32(2)); }},
    });
}

TEST(UnitMergeTest, ValueMergeTakesTheDiffsValue)
{
    // Without a marker the diff's value replaces one of another kind, and a plain nil counts as
    // such a value. A composite laid over a number has no properties to merge with, so its
    // property units are copied whole and keep even Added and Removed. Traits-only diffs, by
    // contrast, leave the value untouched.
    RunMergeCases({
        {"kinds differ", [] { return U32(5); }, [] { return Val(std::int32_t(7)); },
            [] { return Val(std::int32_t(7)); }},
        {"a nil diff value", [] { return Comp(Prop("a", U32(1))); }, [] { return Nil(); }, [] { return Nil(); }},
        {"an array onto a composite", [] { return Comp(Prop("a", U32(1))); },
            [] { return Arr(With(U32(1), "E", Nil())); }, [] { return Arr(With(U32(1), "E", Nil())); }},
        {"a composite onto another kind keeps the diff's property units, markers and all", [] { return U32(1); },
            [] { return Comp(Prop("a", Marked(U32(1), Names::kAdded)), Prop("b", Marked(Nil(), Names::kRemoved))); },
            [] { return Comp(Prop("a", Marked(U32(1), Names::kAdded)), Prop("b", Marked(Nil(), Names::kRemoved))); }},
        {"the same scalar value", [] { return Str(u"x"); }, [] { return Str(u"x"); }, [] { return Str(u"x"); }},
        {"an error value", [] { return Err(1); }, [] { return Err(0x40002, "text"); },
            [] { return Err(0x40002, "text"); }},
    });
}

// A diff trait acts in one of two ways. An entry names a previous value and touches only the trait
// that has it, whereas a direct diff is applied to every trait of its name.
TEST(UnitMergeTest, TraitsFollowEntriesAndDirectTraitDiffs)
{
    // A change is written as two entries, a removal of 1 and an addition of 2. Applied to A=1 it
    // gives A=2. Applied to A=3 the removal finds nothing to match, but the addition still
    // happens, leaving A=3 and A=2.
    const auto changeOneToTwo = [] { return With(With(TraitsOnly(), "A", Removal(U32(1))), "A", Addition(U32(2))); };
    // Matching looks at the previous value with its traits, so a removal of plain 1 leaves 1 with
    // X in place. A direct diff of 7 turns both 1 with X and 2 into 7 and keeps X, as a nested
    // merge would. Where the unit has no trait of the name, a direct diff without Added has
    // nothing to work on and is dropped without an error.
    RunMergeCases({
        {"a changed trait", [] { return With(Nil(), "A", U32(1)); }, changeOneToTwo,
            [] { return With(Nil(), "A", U32(2)); }},
        {"an entry made against another value passes the trait over", [] { return With(Nil(), "A", U32(3)); },
            changeOneToTwo, [] { return With(With(Nil(), "A", U32(3)), "A", U32(2)); }},
        {"one of two traits of a name removed", [] { return With(With(Nil(), "A", U32(1)), "A", U32(2)); },
            [] { return With(TraitsOnly(), "A", Removal(U32(2))); }, [] { return With(Nil(), "A", U32(1)); }},
        {"an addition of a trait already there leaves one", [] { return With(Nil(), "A", U32(1)); },
            [] { return With(TraitsOnly(), "A", Addition(U32(1))); }, [] { return With(Nil(), "A", U32(1)); }},
        {"a removal compares the previous value deeply", [] { return With(Nil(), "A", With(U32(1), "X", Nil())); },
            [] { return With(TraitsOnly(), "A", Removal(U32(1))); },
            [] { return With(Nil(), "A", With(U32(1), "X", Nil())); }},
        {"a direct removal drops every trait of the name",
            [] { return With(With(With(Nil(), "A", U32(1)), "A", U32(2)), "B", U32(1)); },
            [] { return With(TraitsOnly(), "A", Marked(Nil(), Names::kRemoved)); },
            [] { return With(Nil(), "B", U32(1)); }},
        {"a direct nested diff applies to every trait of the name",
            [] { return With(With(Nil(), "A", With(U32(1), "X", Nil())), "A", U32(2)); },
            [] { return With(TraitsOnly(), "A", U32(7)); },
            [] { return With(With(Nil(), "A", With(U32(7), "X", Nil())), "A", U32(7)); }},
        {"a direct addition stays beside the traits of the name", [] { return With(Nil(), "A", U32(1)); },
            [] { return With(TraitsOnly(), "A", Marked(With(U32(5), "X", Nil()), Names::kAdded)); },
            [] { return With(With(Nil(), "A", U32(1)), "A", With(U32(5), "X", Nil())); }},
        {"two direct diffs of a name the unit lacks add nothing", [] { return Nil(); },
            [] { return With(With(TraitsOnly(), "A", U32(5)), "A", U32(6)); }, [] { return Nil(); }},
        {"an entry whose previous value carries Added never matches",
            [] { return With(Nil(), "A", Marked(Nil(), Names::kAdded)); },
            [] { return With(TraitsOnly(), "A", Addition(U32(5))); },
            [] { return With(With(Nil(), "A", Marked(Nil(), Names::kAdded)), "A", U32(5)); }},
        {"a new value that is no removal applies to the matched value as a diff",
            [] { return With(Nil(), "A", Comp(Prop("x", U32(1)), Prop("y", U32(1)))); },
            [] {
                // The entry matches {x=1, y=1}, and its new value {x=2} is then merged into that
                // match and does not replace it. So y=1 survives.
                return With(
                    TraitsOnly(), "A", Entry(Comp(Prop("x", U32(1)), Prop("y", U32(1))), Comp(Prop("x", U32(2)))));
            },
            [] { return With(Nil(), "A", Comp(Prop("x", U32(2)), Prop("y", U32(1)))); }},
        {"the diff's markers never reach the result", [] { return With(U32(1), "T", Nil()); },
            [] { return Marked(U32(2), Names::kPackedDiff); }, [] { return With(U32(2), "T", Nil()); }},
        {"a unit trait bearing a marker name meets the marker as a direct diff",
            [] { return With(U32(1), "PackedDiff", With(U32(3), "X", Nil())); },
            [] { return Marked(U32(2), Names::kPackedDiff); },
            [] { return With(U32(2), "PackedDiff", With(Nil(), "X", Nil())); }},
    });
}

TEST(UnitMergeTest, CompositesMergePropertyByProperty)
{
    // The cases below capture this helper by reference. That is sound because they run before
    // RunMergeCases returns.
    const auto sd = [](UnitPtr unit) { return Marked(unit, Names::kStateDeclaration); };
    // What happens to a property depends on its marker and on whether the base has it. Removed for
    // a missing property is ignored, and an unmarked one is a nested diff that is dropped when
    // there is nothing to apply it to. A state declaration further down changes that: {} with s={x
    // declared as 1} gives s={x=1}. AddOrUpdate works in both situations, but merges composites
    // where a state declaration replaces them.
    RunMergeCases({
        {"removed, kept and added", [] { return Comp(Prop("a", U32(1)), Prop("b", U32(2))); },
            [] { return Comp(Prop("b", Marked(Nil(), Names::kRemoved)), Prop("c", Marked(U32(3), Names::kAdded))); },
            [] { return Comp(Prop("a", U32(1)), Prop("c", U32(3))); }},
        {"an added property keeps its other traits", [] { return Comp(); },
            [] { return Comp(Prop("c", Marked(With(U32(3), "X", Nil()), Names::kAdded))); },
            [] { return Comp(Prop("c", With(U32(3), "X", Nil()))); }},
        {"a nested replacement", [] { return Comp(Prop("a", U32(1))); }, [] { return Comp(Prop("a", U32(5))); },
            [] { return Comp(Prop("a", U32(5))); }},
        {"a nested diff for a property the base lacks is dropped", [] { return Comp(); },
            [] { return Comp(Prop("a", Comp(Prop("x", U32(1)))), Prop("b", Marked(Nil(), Names::kRemoved))); },
            [] { return Comp(); }},
        {"nested composites merge at every depth",
            [] { return Comp(Prop("s", Comp(Prop("x", U32(1)), Prop("y", U32(2)))), Prop("t", U32(0))); },
            [] {
                // Only s is named, so t stays as it was. Inside s, y goes, z arrives without its
                // marker, and the unmentioned x is kept.
                return Comp(Prop(
                    "s", Comp(Prop("y", Marked(Nil(), Names::kRemoved)), Prop("z", Marked(U32(3), Names::kAdded)))));
            },
            [] { return Comp(Prop("s", Comp(Prop("x", U32(1)), Prop("z", U32(3)))), Prop("t", U32(0))); }},
        {"AddOrUpdate adds", [] { return Comp(); }, [] { return Comp(Prop("t", Marked(I64(9), Names::kAddOrUpdate))); },
            [] { return Comp(Prop("t", I64(9))); }},
        {"AddOrUpdate updates", [] { return Comp(Prop("t", I64(3))); },
            [] { return Comp(Prop("t", Marked(I64(9), Names::kAddOrUpdate))); },
            [] { return Comp(Prop("t", I64(9))); }},
        {"AddOrUpdate merges a composite as a nested diff",
            [] { return Comp(Prop("s", Comp(Prop("x", U32(1)), Prop("y", U32(2))))); },
            [] { return Comp(Prop("s", Marked(Comp(Prop("x", U32(5))), Names::kAddOrUpdate))); },
            [] { return Comp(Prop("s", Comp(Prop("x", U32(5)), Prop("y", U32(2))))); }},
        {"a state declaration replaces", [] { return Comp(Prop("s", Comp(Prop("x", U32(1))))); },
            [&sd] { return Comp(Prop("s", sd(Comp(Prop("y", U32(2)))))); },
            [] { return Comp(Prop("s", Comp(Prop("y", U32(2))))); }},
        {"a state declaration one level down adds without any marker left", [] { return Comp(); },
            [&sd] { return Comp(Prop("s", Comp(Prop("x", sd(U32(1)))))); },
            [] { return Comp(Prop("s", Comp(Prop("x", U32(1))))); }},
        {"a replacing state declaration keeps the markers below its top",
            [] { return Comp(Prop("s", Comp(Prop("x", U32(1))))); },
            [&sd] { return Comp(Prop("s", sd(Comp(Prop("x", sd(U32(2))))))); },
            [&sd] { return Comp(Prop("s", Comp(Prop("x", sd(U32(2)))))); }},
        {"without a marker on the property the declaration below is a nested diff",
            [] { return Comp(Prop("s", Comp(Prop("x", U32(1))))); },
            [&sd] { return Comp(Prop("s", Comp(Prop("x", sd(U32(2)))))); },
            [] { return Comp(Prop("s", Comp(Prop("x", U32(2))))); }},
    });
}

TEST(UnitMergeTest, TimeStampedPatchesSetTheStampWhetherOrNotTheObjectHadOne)
{
    // The data store's form of an update: the packed diff of the change, its
    // time stamp replaced by the new stamp marked AddOrUpdate.
    const UnitPtr before = Comp(Prop("DmlTimeStamp", I64(41)), Prop("Name", Str(u"vm-1")), Prop("Power", Val(false)));
    // The stamp is 41 on both sides, so the change itself concerns Power alone and the new stamp
    // can be added to the patch by hand.
    const UnitPtr after = Comp(Prop("DmlTimeStamp", I64(41)), Prop("Name", Str(u"vm-1")), Prop("Power", Val(true)));
    UnitPtr patch = Por::Util::MakePackedDiff(*before, *after, Factory());
    // AddOrUpdate is what makes the patch fit both objects below. Added would be refused where the
    // property exists, and an unmarked stamp would be dropped where it is missing.
    AddProperty(*patch, Prop("DmlTimeStamp", Marked(I64(42), Names::kAddOrUpdate)));

    const UnitPtr expected = Comp(Prop("DmlTimeStamp", I64(42)), Prop("Name", Str(u"vm-1")), Prop("Power", Val(true)));
    EXPECT_TRUE(SameUnit(ApplyDiff(*before, *patch, Factory()).get(), expected.get()));

    // The same object without a stamp must end up identical to the stamped one after the same
    // patch.
    const UnitPtr unstamped = Comp(Prop("Name", Str(u"vm-1")), Prop("Power", Val(false)));
    EXPECT_TRUE(SameUnit(ApplyDiff(*unstamped, *patch, Factory()).get(), expected.get()));

    // A patch of the stamp alone.
    const UnitPtr stampOnly =
        Marked(Comp(Prop("DmlTimeStamp", Marked(I64(43), Names::kAddOrUpdate))), Names::kPackedDiff);
    // Continues from the result of the first patch. Name and Power are not in the diff and keep
    // their values.
    const UnitPtr restamped = Comp(Prop("DmlTimeStamp", I64(43)), Prop("Name", Str(u"vm-1")), Prop("Power", Val(true)));
    EXPECT_TRUE(SameUnit(ApplyDiff(*expected, *stampOnly, Factory()).get(), restamped.get()));
}

TEST(UnitMergeTest, StateDeclarationsReplaceWholeRecords)
{
    const UnitPtr stored = Comp(Prop("DmlTimeStamp", I64(1)),
        Prop("Settings", Comp(Prop("Mode", U32(1)), Prop("Hosts", Arr(Str(u"a"), Str(u"b"))))));
    // The declaration leaves out Mode, and the result has no Mode either. As a nested diff the
    // same composite would keep Mode=1, and its array would meet the stored array, a combination
    // that the value merge refuses.
    const UnitPtr patch =
        Marked(Comp(Prop("DmlTimeStamp", Marked(I64(2), Names::kAddOrUpdate)),
                   Prop("Settings", Marked(Comp(Prop("Hosts", Arr(Str(u"c")))), Names::kStateDeclaration))),
            Names::kPackedDiff);
    const UnitPtr expected = Comp(Prop("DmlTimeStamp", I64(2)), Prop("Settings", Comp(Prop("Hosts", Arr(Str(u"c"))))));
    EXPECT_TRUE(SameUnit(ApplyDiff(*stored, *patch, Factory()).get(), expected.get()));
}

namespace
{
    // The expected codes are those of a direct call. ApplyDiff puts one more error in front of
    // them.
    struct ErrorCase
    {
        const char* name;
        Maker unit;
        Maker diff;
        // Codes of the chain that MergeByDiffKind throws, head first.
        std::vector<std::uint32_t> codes;
    };

    // Returns new rows on each call, and the makers in them build new units, so the tests that
    // share the table cannot affect one another.
    std::vector<ErrorCase> ErrorCases()
    {
        // Builds an entry holding just one of its two properties: the name passed in is the one
        // that is present.
        const auto entryWithout = [](const Por::PropertyName& present, UnitPtr value) {
            return Marked(Comp(Prop(present, value)), Names::kFullDiff);
        };
        // The same bad entry gives different chains depending on the unit. If the unit bears A,
        // the fault is met while handling that trait and the error stands alone. If it does not,
        // the entry is met in the second pass, which puts a merge error in front of the cause.
        // Errors from nested merges gain no extra link on their way up.
        return {
            {"two arrays in the value merge", [] { return Arr(U32(1)); }, [] { return Arr(U32(2)); }, {kInternal}},
            {"an entry after a direct diff of its name", [] { return With(Nil(), "A", U32(1)); },
                [] { return With(With(TraitsOnly(), "A", U32(5)), "A", Removal(U32(1))); }, {kMerge}},
            {"two direct diffs of a name the unit bears", [] { return With(Nil(), "A", U32(1)); },
                [] { return With(With(TraitsOnly(), "A", U32(5)), "A", U32(6)); }, {kMerge}},
            {"a direct removal and a direct diff", [] { return With(Nil(), "A", U32(1)); },
                [] { return With(With(TraitsOnly(), "A", U32(5)), "A", Marked(Nil(), Names::kRemoved)); }, {kMerge}},
            {"an entry without PreviousValue", [] { return With(Nil(), "A", U32(1)); },
                [entryWithout] { return With(TraitsOnly(), "A", entryWithout(Names::kNewValue, U32(2))); }, {kMerge}},
            {"a matching entry without NewValue", [] { return With(Nil(), "A", U32(1)); },
                [entryWithout] { return With(TraitsOnly(), "A", entryWithout(Names::kPreviousValue, U32(1))); },
                {kMerge}},
            {"first pass: an entry that is no composite", [] { return With(Nil(), "A", U32(1)); },
                [] { return With(TraitsOnly(), "A", Marked(U32(1), Names::kFullDiff)); }, {kMismatch}},
            {"second pass: an entry that is no composite", [] { return Nil(); },
                [] { return With(TraitsOnly(), "A", Marked(U32(1), Names::kFullDiff)); }, {kMerge, kMismatch}},
            {"second pass: an entry without PreviousValue", [] { return Nil(); },
                [entryWithout] { return With(TraitsOnly(), "A", entryWithout(Names::kNewValue, U32(2))); },
                {kMerge, kNotFound}},
            {"second pass: an addition without NewValue", [] { return Nil(); },
                [entryWithout] {
                    // The previous value marked Added makes this an addition, so the merge needs a
                    // NewValue to add and does not find one.
                    return With(TraitsOnly(), "A", entryWithout(Names::kPreviousValue, Marked(Nil(), Names::kAdded)));
                },
                {kMerge, kNotFound}},
            {"a property added that the base has", [] { return Comp(Prop("a", U32(1))); },
                [] { return Comp(Prop("a", Marked(U32(5), Names::kAdded))); }, {kMerge}},
            {"a nested merge error passes unchanged", [] { return Comp(Prop("s", Comp(Prop("a", U32(1))))); },
                [] { return Comp(Prop("s", Comp(Prop("a", Marked(U32(5), Names::kAdded))))); }, {kMerge}},
            {"a nested value merge error passes unchanged", [] { return With(Nil(), "A", Arr()); },
                [] { return With(TraitsOnly(), "A", Arr(U32(1))); }, {kInternal}},
        };
    }
}

TEST(UnitMergeTest, MalformedDiffsAreRefused)
{
    for (const ErrorCase& c : ErrorCases())
    {
        SCOPED_TRACE(c.name);
        const UnitPtr unit = c.unit();
        const UnitPtr diff = c.diff();
        try
        {
            MergeByDiffKind(*unit, *diff, Factory(), false);
            // Reached only when the merge throws nothing. It records a failure without ending the
            // loop.
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            // The whole chain is compared in order, so an extra or missing link fails as well as a
            // wrong code.
            EXPECT_THAT(error, TestSupport::ChainIs(c.codes));
            EXPECT_EQ(error.GetNumberParameter("TraceLevel"), 1U);
            EXPECT_STREQ(error.GetParameterNames(), "TraceLevel,$module");
        }
    }
}

TEST(UnitMergeTest, ApplyDiffWrapsEveryErrorWithBothUnitsPrinted)
{
    for (const ErrorCase& c : ErrorCases())
    {
        SCOPED_TRACE(c.name);
        const UnitPtr unit = c.unit();
        // ApplyDiff refuses a diff without this marker. Adding it lets the merge get as far as the
        // fault under test.
        const UnitPtr diff = Marked(c.diff(), Names::kPackedDiff);
        try
        {
            ApplyDiff(*unit, *diff, Factory());
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            // One merge error is put in front of whatever MergeByDiffKind threw: a chain of merge
            // and mismatch becomes merge, merge, mismatch.
            std::vector<std::uint32_t> expected{kMerge};
            expected.insert(expected.end(), c.codes.begin(), c.codes.end());
            EXPECT_THAT(error, TestSupport::ChainIs(expected));
            // The diff is printed as it was passed in, its marker included.
            EXPECT_EQ(Narrow(error.GetMessage()),
                "POR: Failed to merge object update.\nObject is '" + Printed(*unit) + "'.\nDiff is '" + Printed(*diff) +
                    "'.");
            EXPECT_EQ(error.GetNumberParameter("TraceLevel"), 1U);
        }
    }
}

TEST(UnitMergeTest, ApplyDiffWantsAPackedDiff)
{
    const UnitPtr unit = Comp(Prop("a", U32(1)));
    // Three diffs without the PackedDiff marker. EmptyDiff is a marker too, but does not count as
    // one here.
    for (const Maker& diff : std::vector<Maker>{[] { return Comp(Prop("a", U32(2))); }, [] { return Nil(); },
             [] { return Marked(Nil(), Names::kEmptyDiff); }})
    {
        const UnitPtr nested = diff();
        try
        {
            ApplyDiff(*unit, *nested, Factory());
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            // The refusal takes the same path as a failed merge, so it is wrapped as well. The
            // inner error has the bare text, and the outer one adds the printed units.
            EXPECT_THAT(error, TestSupport::ChainIs((std::vector<std::uint32_t>{kMerge, kMerge})));
            EXPECT_EQ(Narrow(error.GetSubError().GetMessage()), "POR: Failed to merge object update.");
            // Both errors have the same code, so the line tag is what tells the two places apart.
            EXPECT_NE(error.GetLineTag(), error.GetSubError().GetLineTag());
        }
        // The demand for a packed diff is ApplyDiff's own, and MergeByDiffKind takes the same
        // units without complaint.
        EXPECT_NO_THROW(MergeByDiffKind(*unit, *nested, Factory(), false));
    }
}

TEST(UnitMergeTest, EachRefusalHasItsOwnLineTag)
{
    // A set, so refusals raised at the same place count once, while sites counts each refusal.
    std::set<std::uint64_t> tags;
    std::size_t sites = 0;
    for (const ErrorCase& c : ErrorCases())
    {
        const UnitPtr unit = c.unit();
        const UnitPtr diff = c.diff();
        try
        {
            MergeByDiffKind(*unit, *diff, Factory(), false);
        }
        catch (const Common::Error& error)
        {
            // Cases headed by these codes are left out: three of the thirteen, which leaves the
            // ten counted below.
            if (error.GetCode() == kMismatch || error.GetCode() == kInternal)
                continue;
            ++sites;
            tags.insert(error.GetLineTag());
        }
    }
    // Ten refusals from six sites: the second pass has one site for all its
    // failures, and the nested case repeats the added-property site.
    EXPECT_EQ(sites, 10U);
    EXPECT_EQ(tags.size(), 6U);
}

TEST(UnitMergeTest, ErrorTextMasksObscuredValues)
{
    const UnitPtr unit = Comp(Prop("Password", With(Str(u"s3cr3t"), "Obscured", Nil())), Prop("a", U32(1)));
    // Adding a property that the unit already has makes the merge fail, which is what produces a
    // message with both units in it.
    const UnitPtr diff = Marked(
        Comp(Prop("a", Marked(U32(2), Names::kAdded)), Prop("Password", With(Str(u"n3w-s3cr3t"), "Obscured", Nil()))),
        Names::kPackedDiff);
    try
    {
        ApplyDiff(*unit, *diff, Factory());
        ADD_FAILURE() << "no error";
    }
    catch (const Por::ModuleError& error)
    {
        const std::string text = Narrow(error.GetMessage());
        // The old value is also the tail of the new one, so a single search covers the unit and
        // the diff.
        EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
        // The property name must still be there, or an empty message would pass the check above.
        EXPECT_NE(text.find("Password"), std::string::npos) << text;
    }
}

TEST(UnitMergeTest, FailedMergeLeavesNothingBehind)
{
    const UnitPtr before =
        With(Comp(Prop("a", U32(1)), Prop("b", Arr(U32(1))), Prop("c", Comp(Prop("x", Str(u"c"))))), "T", U32(1));
    // The change touches a number, a longer array, a nested composite, a new property and a trait,
    // so the merge allocates in many different places.
    const UnitPtr after = With(
        Comp(Prop("a", U32(2)), Prop("b", Arr(U32(1), U32(2))), Prop("c", Comp(Prop("y", Nil()))), Prop("d", Nil())),
        "T", U32(2));
    const UnitPtr patch = Por::Util::MakePackedDiff(*before, *after, Factory());
    const std::string beforeText = Printed(*before);
    const std::string patchText = Printed(*patch);
    std::size_t failures = 0;
    // Each round lets the injector skip one more allocation than the last, moving the failure
    // through the merge until a round completes.
    for (std::size_t skip = 0;; ++skip)
    {
        UnitPtr merged;
        bool failed = false;
        {
            // The block ends the injector's life before the result is compared, so the checks
            // themselves run without it.
            TestSupport::AllocationFailureInjector injector(skip);
            try
            {
                merged = ApplyDiff(*before, *patch, Factory());
            }
            catch (...)
            {
                // Catches everything, since what matters is only that the merge failed and not in
                // which form the failure arrives.
                failed = true;
            }
        }
        if (!failed)
        {
            EXPECT_TRUE(SameUnit(merged.get(), after.get()));
            break;
        }
        ++failures;
        // Keeps the loop from running forever if the merge fails at every step.
        ASSERT_LT(skip, 5000U) << "the merge never succeeds";
    }
    // Guards the test itself: if the injector had no effect, the first round would succeed and
    // nothing would have been tried.
    EXPECT_GT(failures, 20U);
    // Compared after all the failed rounds, so damage done to an input by any of them would show.
    EXPECT_EQ(Printed(*before), beforeText);
    EXPECT_EQ(Printed(*patch), patchText);
}

TEST(UnitMergeTest, AnUnprintableUnitStillGetsTheWrappingError)
{
    // One level past the nesting bound, which leaves this unit without printed text.
    const UnitPtr deep = InArrays(Nil(), Por::kMaxUnitNesting + 1);
    // Being no packed diff, it is refused whatever the unit looks like, which gives the error that
    // has to be wrapped.
    const UnitPtr notPacked = Nil();
    try
    {
        ApplyDiff(*deep, *notPacked, Factory());
        ADD_FAILURE() << "no error";
    }
    catch (const Por::ModuleError& error)
    {
        // The chain has no third link, so the trouble with printing neither replaces nor extends
        // the real cause. The unit's text is left empty while the diff is still printed.
        EXPECT_THAT(error, TestSupport::ChainIs((std::vector<std::uint32_t>{kMerge, kMerge})));
        EXPECT_EQ(Narrow(error.GetMessage()),
            "POR: Failed to merge object update.\nObject is ''.\nDiff is '" + Printed(*notPacked) + "'.");
    }
}
