/*
 * Runs MatchesPattern over tables of source, pattern and expected outcome. A pattern is itself a
 * unit: its value fixes the kind, its traits name operators, and the operand of an operator is the
 * value of the trait. Further tests cover malformed patterns, which throw, the nesting limit, the
 * wildcard matching of strings, and the handler that turns property failures into errors. The last
 * test asks PatternCannotThrow about a pattern alone, without any source.
 */
#include "por/PatternMatching.h"

#include "common/Text.h"
#include "por/ErrorHandler.h"
#include "por/ModuleError.h"
#include "por/UnitNesting.h"
#include "UnitSamples.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    using namespace Samples;

    // The rows of the tables are copied into a vector from an initializer list, whose elements are
    // const. A shared_ptr can be copied from a const source and keeps the unit alive for each copy
    // of its row.
    typedef std::shared_ptr<Por::Construction::Unit> Shared;

    // release gives up ownership at the moment the shared_ptr takes it, so the unit has one owner
    // scheme and is deleted once.
    Shared S(UnitPtr unit) { return Shared(unit.release()); }

    // A pattern: the value fixes the kind, the trait is the operator.
    UnitPtr Op(UnitPtr value, const Por::PropertyName& name, UnitPtr operand) { return With(value, name, operand); }

    // The operand shape for "Between": a composite holding the two limits under fixed names. Both
    // limits belong to the accepted range.
    UnitPtr Bounds(UnitPtr from, UnitPtr to) { return Comp(Prop("From", from), Prop("To", to)); }

    // One element of the other shape that "Between" accepts for its limits: an array of such
    // entries, each with the key under "first" and the limit under "second".
    UnitPtr MapEntry(const char16_t* key, UnitPtr value)
    {
        return Comp(Prop("first", Str(key)), Prop("second", value));
    }

    struct MatchRow
    {
        const char* label;
        Shared source;
        Shared pattern;
        // The expected result of a match that finishes. Patterns that are expected to throw have a
        // table of their own.
        bool matches;
    };

    // Once a pattern has an operator, its own value serves for the kind and is not compared: 1
    // matches a pattern of 99 with "AnyValue", and 5 matches a pattern of 0 with "EqualValue" 5.
    // Without an operator the value itself is compared, and traits on the source are ignored. A
    // nil pattern without traits accepts any unit, but nil with "AnyValue" accepts only nil.
    TEST(PatternMatchingTest, OperatorsAndShapes)
    {
        // The U suffix matters in these rows: Val(5) and Val(5U) have different kinds, so they do
        // not match, and an operand of the other kind makes "Less" false rather than an error.
        // "In" and "IncludedInArray" compare traits as well, while their Value forms ignore them.
        // An "Or" whose operand is empty or not an array holds, whereas "In" with an operand that
        // is not an array does not.
        const std::vector<MatchRow> rows = {
            {"nil pattern, composite", S(Comp(Prop("a", Val(1U)))), S(Nil()), true},
            {"nil pattern, string", S(Str(u"x")), S(Nil()), true},
            {"nil pattern, nil", S(Nil()), S(Nil()), true},
            {"AnyValue, nil", S(Nil()), S(Op(Nil(), "AnyValue", Nil())), true},
            {"AnyValue, other kind", S(Str(u"x")), S(Op(Nil(), "AnyValue", Nil())), false},
            {"value with traits ignored", S(Val(1U)), S(Op(Val(99U), "AnyValue", Nil())), true},
            {"plain value", S(Val(5U)), S(Val(5U)), true},
            {"plain value, source traits ignored", S(With(Val(5U), "k", Nil())), S(Val(5U)), true},
            {"plain value differs", S(Str(u"a")), S(Str(u"b")), false},
            {"plain value, other kind", S(Val(5)), S(Val(5U)), false},
            {"EqualValue", S(Val(5U)), S(Op(Val(0U), "EqualValue", Val(5U))), true},
            {"EqualValue differs", S(Val(6U)), S(Op(Val(0U), "EqualValue", Val(5U))), false},
            {"Less", S(Val(4)), S(Op(Val(0), "Less", Val(5))), true},
            {"Less, equal", S(Val(5)), S(Op(Val(0), "Less", Val(5))), false},
            {"Less, operand of other kind", S(Val(4)), S(Op(Val(0), "Less", Val(5U))), false},
            {"LessEqual, equal", S(Val(5)), S(Op(Val(0), "LessEqual", Val(5))), true},
            {"LessEqual, above", S(Val(6)), S(Op(Val(0), "LessEqual", Val(5))), false},
            {"Greater", S(Val(7)), S(Op(Val(0), "Greater", Val(5))), true},
            {"Greater, equal", S(Val(5)), S(Op(Val(0), "Greater", Val(5))), false},
            {"Greater, source of other kind", S(Val(7U)), S(Op(Val(0), "Greater", Val(5))), false},
            {"GreaterEqual, equal", S(Val(5)), S(Op(Val(0), "GreaterEqual", Val(5))), true},
            {"GreaterEqual, below", S(Val(4)), S(Op(Val(0), "GreaterEqual", Val(5))), false},
            {"two operators, both hold", S(Val(3)), S(Op(Op(Val(0), "Greater", Val(1)), "Less", Val(5))), true},
            {"two operators, one fails", S(Val(7)), S(Op(Op(Val(0), "Greater", Val(1)), "Less", Val(5))), false},
            {"Between, below", S(Val(0U)), S(Op(Val(0U), "Between", Bounds(Val(1U), Val(3U)))), false},
            {"Between, lower bound", S(Val(1U)), S(Op(Val(0U), "Between", Bounds(Val(1U), Val(3U)))), true},
            {"Between, inside", S(Val(2U)), S(Op(Val(0U), "Between", Bounds(Val(1U), Val(3U)))), true},
            {"Between, upper bound", S(Val(3U)), S(Op(Val(0U), "Between", Bounds(Val(1U), Val(3U)))), true},
            {"Between, above", S(Val(4U)), S(Op(Val(0U), "Between", Bounds(Val(1U), Val(3U)))), false},
            {"Between, map-shaped bounds", S(Val(2U)),
                S(Op(Val(0U), "Between", Arr(MapEntry(u"From", Val(1U)), MapEntry(u"To", Val(3U))))), true},
            {"Between, source of other kind", S(Str(u"2")), S(Op(Str(u""), "Between", Bounds(Val(1U), Val(3U)))),
                false},
            {"In", S(Val(1U)), S(Op(Val(0U), "In", Arr(Val(1U), With(Val(2U), "k", Nil())))), true},
            {"In, traits differ", S(Val(2U)), S(Op(Val(0U), "In", Arr(Val(1U), With(Val(2U), "k", Nil())))), false},
            {"In, not an array", S(Val(1U)), S(Op(Val(0U), "In", Val(1U))), false},
            {"ValueIn, traits ignored", S(Val(2U)), S(Op(Val(0U), "ValueIn", Arr(With(Val(2U), "k", Nil())))), true},
            {"ValueIn, absent", S(Val(3U)), S(Op(Val(0U), "ValueIn", Arr(Val(1U), Val(2U)))), false},
            {"IncludedInArray", S(Arr(Val(1U), Val(2U))), S(Op(Arr(), "IncludedInArray", Val(2U))), true},
            {"IncludedInArray, traits differ", S(Arr(With(Val(1U), "k", Nil()))),
                S(Op(Arr(), "IncludedInArray", Val(1U))), false},
            {"ValueIncludedInArray", S(Arr(With(Val(1U), "k", Nil()))), S(Op(Arr(), "ValueIncludedInArray", Val(1U))),
                true},
            {"ValueIncludedInArray, absent", S(Arr(Val(1U))), S(Op(Arr(), "ValueIncludedInArray", Val(2U))), false},
            {"Like, prefix inside", S(Str(u"xaby")), S(Op(Str(u""), "Like", Str(u"ab%"))), true},
            {"Like, prefix exact", S(Str(u"ab")), S(Op(Str(u""), "Like", Str(u"ab%"))), true},
            {"Like, reversed", S(Str(u"ba")), S(Op(Str(u""), "Like", Str(u"ab%"))), false},
            {"Like, case matters", S(Str(u"ab")), S(Op(Str(u""), "Like", Str(u"AB%"))), false},
            {"Like, empty operand", S(Str(u"anything")), S(Op(Str(u""), "Like", Str(u""))), true},
            {"Like, no wildcard", S(Str(u"abc")), S(Op(Str(u""), "Like", Str(u"abc"))), true},
            {"Like, no wildcard, longer text", S(Str(u"abcd")), S(Op(Str(u""), "Like", Str(u"abc"))), false},
            {"Like, source not a string", S(Val(1U)), S(Op(Val(0U), "Like", Str(u"%"))), false},
            {"Not", S(Val(6U)), S(Op(Val(0U), "Not", Val(5U))), true},
            {"Not, equal", S(Val(5U)), S(Op(Val(0U), "Not", Val(5U))), false},
            {"Not of the nil pattern", S(Val(1U)), S(Op(Val(0U), "Not", Nil())), false},
            {"Or", S(Val(2U)), S(Op(Val(0U), "Or", Arr(Val(1U), Val(2U)))), true},
            {"Or, none", S(Val(3U)), S(Op(Val(0U), "Or", Arr(Val(1U), Val(2U)))), false},
            {"Or of patterns", S(Val(9U)), S(Op(Val(0U), "Or", Arr(Val(1U), Op(Val(0U), "Greater", Val(5U))))), true},
            {"Or, empty", S(Val(3U)), S(Op(Val(0U), "Or", Arr())), true},
            {"Or, not an array", S(Val(3U)), S(Op(Val(0U), "Or", Val(9U))), true},
            {"Is", S(With(Comp(), "Is", Str(u"Item"))), S(Op(Comp(), "Is", Str(u"Item"))), true},
            {"Is, other value", S(With(Comp(), "Is", Str(u"Other"))), S(Op(Comp(), "Is", Str(u"Item"))), false},
            {"Is, absent", S(Comp()), S(Op(Comp(), "Is", Str(u"Item"))), false},
            {"Source", S(With(Comp(), "Source", Val(1U))), S(Op(Comp(), "Source", Val(1U))), true},
            {"Source, other trait", S(With(Comp(), "Is", Val(1U))), S(Op(Comp(), "Source", Val(1U))), false},
            {"PrimaryKey, value traits ignored", S(With(Comp(), "PrimaryKey", With(Val(1U), "x", Nil()))),
                S(Op(Comp(), "PrimaryKey", Val(1U))), true},
            {"ForeignKey", S(With(Comp(), "ForeignKey", Val(1U))), S(Op(Comp(), "ForeignKey", Val(1U))), true},
            {"ForeignKey, other value", S(With(Comp(), "ForeignKey", Val(2U))), S(Op(Comp(), "ForeignKey", Val(1U))),
                false},
            {"composite, nil property demands presence", S(Comp(Prop("Name", Val(1U)))), S(Comp(Prop("Name", Nil()))),
                true},
            {"composite, property missing", S(Comp(Prop("Other", Val(1U)))), S(Comp(Prop("Name", Nil()))), false},
            {"composite, empty pattern", S(Comp(Prop("a", Val(1U)))), S(Comp()), true},
            {"composite, extra source properties", S(Comp(Prop("a", Val(1U)), Prop("b", Val(2U)))),
                S(Comp(Prop("b", Val(2U)))), true},
            {"composite, nested operator holds", S(Comp(Prop("a", Comp(Prop("b", Val(2U)))))),
                S(Comp(Prop("a", Comp(Prop("b", Op(Val(0U), "Greater", Val(1U))))))), true},
            {"composite, nested operator fails", S(Comp(Prop("a", Comp(Prop("b", Val(1U)))))),
                S(Comp(Prop("a", Comp(Prop("b", Op(Val(0U), "Greater", Val(1U))))))), false},
            {"composite with operator and properties", S(With(Comp(Prop("x", Val(1U))), "Is", Str(u"T"))),
                S(Op(Comp(Prop("x", Val(1U))), "Is", Str(u"T"))), true},
            {"composite operator fails first", S(Comp(Prop("x", Val(1U)))),
                S(Op(Comp(Prop("x", Val(1U))), "Is", Str(u"T"))), false},
            {"composite against an array", S(Arr()), S(Comp()), false},
            {"unknown name after a failing operator", S(Val(5U)), S(Op(Op(Val(0U), "Less", Val(1U)), "Zzz", Nil())),
                false},
        };
        // In the last row 5 is not below 1, so "Less" has already settled the result when the
        // unregistered "Zzz" would be reached, and the match is false without an exception. An
        // unregistered name thus throws only if matching gets that far. In composites, properties
        // the pattern does not mention are ignored, while a nil property in the pattern demands
        // that the name exists.
        for (const MatchRow& row : rows)
            EXPECT_EQ(Por::MatchesPattern(*row.source, *row.pattern), row.matches) << row.label;
    }

    struct ErrorRow
    {
        const char* label;
        Shared source;
        Shared pattern;
        std::uint32_t code;
        // Compared in full, so the wording of a message, including the quoted trait name, is part
        // of what is fixed here.
        Common::WString message;
    };

    TEST(PatternMatchingTest, MalformedPatternsThrow)
    {
        // In the second row "Aaa" comes before "Less", so the unknown name is met first and
        // throws, although "Less" would fail for 5 against 1. An unknown name inside a property is
        // reported just like one at the top. A missing limit has a code of its own, different from
        // that for limits of two kinds.
        const std::vector<ErrorRow> rows = {
            {"unknown operator", S(Val(1U)), S(Op(Val(0U), "Bogus", Nil())), 0xFA000E,
                u"POR: Name 'Bogus' of the trait is not registered for pattern."},
            {"unknown before a failing operator", S(Val(5U)), S(Op(Op(Val(0U), "Aaa", Nil()), "Less", Val(1U))),
                0xFA000E, u"POR: Name 'Aaa' of the trait is not registered for pattern."},
            {"unknown inside a property", S(Comp(Prop("a", Val(1U)))), S(Comp(Prop("a", Op(Val(0U), "Bogus", Nil())))),
                0xFA000E, u"POR: Name 'Bogus' of the trait is not registered for pattern."},
            {"bounds of different kinds", S(Val(2U)), S(Op(Val(0U), "Between", Bounds(Val(1U), Val(3)))), 0xFA000E,
                u"POR: Failed to check range inclusion."},
            {"bound missing", S(Val(2U)), S(Op(Val(0U), "Between", Comp(Prop("From", Val(1U))))), 0xFA0016,
                u"POR: The array element cannot be found."},
            {"Like operand not a string", S(Str(u"a")), S(Op(Str(u""), "Like", Val(1U))), 0xFA000E,
                u"POR: Object internal structure mismatch."},
        };
        for (const ErrorRow& row : rows)
        {
            try
            {
                // The result is dropped on purpose, because the call must not return. Reaching the
                // next line is the failure, and an exception of another type would leave the
                // handler unused and fail the test as well.
                Por::MatchesPattern(*row.source, *row.pattern);
                ADD_FAILURE() << row.label << ": no error";
            }
            catch (const Por::ModuleError& error)
            {
                EXPECT_EQ(error.GetCode(), row.code) << row.label;
                EXPECT_EQ(error.GetMessage(), row.message) << row.label;
            }
        }
    }

    // Pins the limit from both sides: a value wrapped in exactly kMaxUnitNesting composites still
    // matches, and one more layer throws.
    TEST(PatternMatchingTest, PatternsNestedTooDeeplyThrow)
    {
        UnitPtr pattern = Val(1U);
        UnitPtr source = Val(1U);
        for (std::uint32_t i = 0; i < Por::kMaxUnitNesting; ++i)
        {
            // The old tree becomes the property of a new composite, so every pass adds one level.
            // Source and pattern grow together, because a match descends only as long as both have
            // the property.
            pattern = Comp(Prop("p", pattern));
            source = Comp(Prop("p", source));
        }
        EXPECT_TRUE(Por::MatchesPattern(*source, *pattern));
        pattern = Comp(Prop("p", pattern));
        source = Comp(Prop("p", source));
        EXPECT_THROW(Por::MatchesPattern(*source, *pattern), Por::ModuleError);

        UnitPtr negations = Val(1U);
        // The condition is <= and not <, so there is one negation more than the limit. The source
        // is a plain number, so the depth comes from the operands alone: nested operators count
        // towards the limit just as nested composites do.
        for (std::uint32_t i = 0; i <= Por::kMaxUnitNesting; ++i)
            negations = Op(Val(0U), "Not", negations);
        EXPECT_THROW(Por::MatchesPattern(*Val(2U), *negations), Por::ModuleError);
    }

    // The wildcard splits the pattern into pieces that must occur in the text in order and without
    // overlapping. "abab" satisfies "ab%ab", but "aba" does not, because the second "ab" would
    // have to reuse the "a" in the middle.
    TEST(PatternMatchingTest, LikeSegments)
    {
        struct Row
        {
            const char16_t* text;
            const char16_t* pattern;
            bool matches;
        };
        // Text may precede the first piece and follow the last one: "xabcx" matches "%abc", and
        // "zabzc" matches "a%c". A doubled wildcard adds an empty piece that demands nothing.
        // Without a wildcard the pieces do not apply, and the whole text has to be equal, as the
        // table of operators above shows with "abcd" against "abc".
        const Row rows[] = {
            {u"", u"", true},
            {u"abc", u"", true},
            {u"", u"%", true},
            {u"", u"a%", false},
            {u"xabcx", u"%abc", true},
            {u"zabzc", u"a%c", true},
            {u"ca", u"a%c", false},
            {u"aXbXc", u"a%%b%c%", true},
            {u"abab", u"ab%ab", true},
            {u"aba", u"ab%ab", false},
            {u"a%b", u"a%b", true},
        };
        // A failure is labelled with the lengths of text and pattern. No two rows have the same
        // pair of lengths, so the pair identifies the row.
        for (const Row& row : rows)
            EXPECT_EQ(Por::MatchesLikePattern(row.text, row.pattern, u'%'), row.matches)
                << std::u16string(row.text).size() << " " << std::u16string(row.pattern).size();
        // The wildcard is a parameter. Once it is '*', the percent sign is an ordinary character:
        // it is accepted under the star in the first call, and must be present in the text in the
        // second.
        EXPECT_TRUE(Por::MatchesLikePattern(u"a%c", u"a*c", u'*'));
        EXPECT_FALSE(Por::MatchesLikePattern(u"abc", u"a%c", u'*'));
    }

    // The three callbacks report a failure by throwing, so a line placed directly after such a
    // call runs only if the handler returned, which the test counts as a failure.
    TEST(ThrowingErrorHandlerTest, EachFailureThrowsItsError)
    {
        Por::ErrorHandler& handler = Por::GetThrowingErrorHandler();
        EXPECT_EQ(&handler, &Por::GetThrowingErrorHandler());
        try
        {
            handler.OnPropertyNotFound("Size");
            ADD_FAILURE() << "no error";
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(error.GetCode(), 0xFA000Du);
            EXPECT_EQ(error.GetLineTag(), 0xB28C8AE39D2422FFull);
            EXPECT_EQ(error.GetMessage(), u"POR: Property 'Size' cannot be found.");
        }
        try
        {
            // The expected kind is passed before the actual one. The message uses names for the
            // kinds, 'qword' for UInt64 and 'string' for String, so swapped arguments would change
            // the text.
            handler.OnPropertyTypeMismatch("Size", Por::Kind::UInt64, Por::Kind::String);
            ADD_FAILURE() << "no error";
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(error.GetCode(), Por::kTypeMismatchCode);
            EXPECT_EQ(error.GetMessage(),
                u"POR: There is a mismatch in object property 'Size'. Expected property type "
                u"is 'qword', actual property type is 'string'.");
        }
        const Common::Error cause(0x77, 0x14B0001, "inner");
        try
        {
            // The given error does not replace the one thrown. It becomes its sub-error, so the
            // outer code is 0xFA0001 while the code 0x14B0001 and the message of the cause stay
            // readable one level down.
            handler.OnPropertyError("Size", cause);
            ADD_FAILURE() << "no error";
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(error.GetCode(), 0xFA0001u);
            EXPECT_EQ(error.GetLineTag(), 0xB28C8AE39D242309ull);
            EXPECT_EQ(error.GetMessage(), u"POR: Property 'Size' processing error has occurred.");
            EXPECT_EQ(error.GetNumberParameter("TraceLevel"), 1u);
            EXPECT_EQ(error.GetSubError().GetCode(), 0x14B0001u);
            EXPECT_EQ(error.GetSubError().GetMessage(), u"inner");
        }
        // Wrapping must leave the caller's error alone, without a sub-error of its own.
        EXPECT_TRUE(cause.GetSubError().IsEmpty());
    }
}

namespace
{
    using namespace Samples;

    // Only what can be shown never to throw is called safe: a selection that
    // is tested against fewer units than all relies on it.
    TEST(PatternMatchingTest, PatternsThatCannotThrow)
    {
        // Builds a "Between" pattern for 32-bit signed values. The zero only fixes the kind, and
        // the pointers are moved on because the properties take over the two limits.
        const auto between = [](UnitPtr from, UnitPtr to) {
            return With(
                Val(std::int32_t(0)), "Between", Comp(Prop("From", std::move(from)), Prop("To", std::move(to))));
        };
        struct Case
        {
            const char* name;
            // The rows stand in a plain array and are initialized in place, so unlike the rows
            // above they need no pointer that can be copied.
            UnitPtr pattern;
            // True means that no source can make the match throw. False means only that this could
            // not be established, not that a match would throw.
            bool safe;
        };
        // An unregistered name counts wherever it stands, under "Not" or among the alternatives of
        // "Or", even when an earlier alternative might already hold for some source. Operands are
        // examined too: "Like" needs a string, and "Between" needs both limits, of one kind. The
        // last two cases show that depth is judged in the pattern as well as in an operand.
        Case cases[] = {
            {"plain values and composites", Comp(Prop("a", Val(1)), Prop("b", Comp(Prop("c", Str(u"x"))))), true},
            {"every registered operator on a well-formed operand",
                Comp(Prop("a", With(With(Val(1), "Less", Val(2)), "In", Arr(Val(1)))),
                    Prop("b", With(Str(u""), "Like", Str(u"%x%"))), Prop("c", between(Val(1), Val(5))),
                    Prop("d", With(Nil(), "Not", With(Nil(), "Is", Str(u"t")))),
                    Prop("e", With(Nil(), "Or", Arr(With(Nil(), "AnyValue", Nil()), Val(3))))),
                true},
            {"an unregistered operator", Comp(Prop("a", With(Val(1), "Bogus", Nil()))), false},
            {"one under Not", Comp(Prop("a", With(Nil(), "Not", With(Nil(), "Bogus", Nil())))), false},
            {"one among the alternatives",
                With(Comp(), "Or", Arr(With(Nil(), "AnyValue", Nil()), With(Nil(), "Bogus", Nil()))), false},
            {"Like on a number", Comp(Prop("a", With(Str(u""), "Like", Val(1)))), false},
            {"Between without its upper bound",
                Comp(Prop("a", With(Val(std::int32_t(0)), "Between", Comp(Prop("From", Val(1)))))), false},
            {"Between over bounds of two kinds", Comp(Prop("a", between(Val(1), Str(u"z")))), false},
            {"a pattern nested deep", InArrays(With(Val(1), "EqualValue", Val(1)), 200), false},
            {"an operand nested deep", Comp(Prop("a", With(Arr(), "In", InArrays(Val(1), 200)))), false},
        };
        for (const Case& test : cases)
            EXPECT_EQ(test.safe, Por::PatternCannotThrow(*test.pattern)) << test.name;
    }
}
