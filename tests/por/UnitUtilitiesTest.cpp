#include "por/UnitUtilities.h"

#include "por/ModuleError.h"
#include "por/UnitNesting.h"
#include "PrintedUnits.h"
#include "UnitDoubles.h"
#include "UnitSamples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace Samples;

    template <class Call>
    Common::Error ErrorOf(Call call)
    {
        try
        {
            call();
        }
        catch (const Por::ModuleError& error)
        {
            return error;
        }
        return Common::Error();
    }

    std::uint32_t CountTraits(const Por::View::Unit& unit, const Por::PropertyName& name)
    {
        struct Counter : Por::ItemProcessor<const Por::View::Trait>
        {
            std::uint32_t count = 0;
            bool Process(const Por::View::Trait&) override { return ++count, false; }
        } counter;
        unit.GetTraits().Find(name, counter);
        return counter.count;
    }

    TEST(TraitUtilitiesTest, AddTraitKeepsValuesApartAndDropsRepeats)
    {
        UnitPtr unit = Nil();
        UnitPtr value = Val(2U);
        Por::Util::AddTrait(*unit, "K", value, Factory());
        EXPECT_EQ(value.get(), nullptr);
        Por::Util::AddTraitCopy(*unit, "K", *Val(1U), Factory());
        Por::Util::AddTraitCopy(*unit, "K", *Val(1U), Factory());
        EXPECT_EQ(Printed((*unit)), " Root (NIL)\n   [K (m) = 1]\n   [K (m) = 2]\n");
        Por::Util::RemoveTrait(*unit, "K");
        EXPECT_FALSE(Por::Util::HasTraits(*unit));
        Por::Util::RemoveTrait(*unit, "K");
    }

    TEST(TraitUtilitiesTest, TraitTests)
    {
        const UnitPtr none = Nil();
        const UnitPtr one = With(Nil(), "A", Val(1U));
        const UnitPtr two = With(With(Nil(), "A", Val(1U)), "B", Nil());
        EXPECT_FALSE(Por::Util::HasTraits(*none));
        EXPECT_TRUE(Por::Util::HasTraits(*one));
        EXPECT_FALSE(Por::Util::HasSingleTrait(*none));
        EXPECT_TRUE(Por::Util::HasSingleTrait(*one));
        EXPECT_FALSE(Por::Util::HasSingleTrait(*two));
        EXPECT_TRUE(Por::Util::HasTrait(*two, "B"));
        EXPECT_FALSE(Por::Util::HasTrait(*two, "C"));
        // Equal in value: the traits of the compared values do not count.
        EXPECT_TRUE(Por::Util::HasTraitWithValue(*two, "A", *With(Val(1U), "X", Nil())));
        EXPECT_FALSE(Por::Util::HasTraitWithValue(*two, "A", *Val(1)));
        EXPECT_FALSE(Por::Util::HasTraitWithValue(*two, "B", *Val(1U)));
    }

    TEST(TraitUtilitiesTest, UniqueTraitLookups)
    {
        const UnitPtr unit = With(With(With(Nil(), "K", Val(1U)), "K", With(Val(1U), "X", Nil())), "U", Str(u"u"));
        EXPECT_EQ(Por::Util::FindUniqueTrait(*unit, "M"), nullptr);
        EXPECT_EQ(&Por::Util::GetUniqueTrait(*unit, "U"), Por::Util::FindUniqueTrait(*unit, "U"));
        EXPECT_EQ(Por::Util::GetUnitValue<Common::WString>(Por::Util::GetUniqueTrait(*unit, "U")), u"u");

        const Common::Error notUnique = ErrorOf([&] { Por::Util::FindUniqueTrait(*unit, "K"); });
        EXPECT_EQ(notUnique.GetCode(), 0xFA001CU);
        EXPECT_EQ(notUnique.GetMessage(), u"POR: Trait 'K' is not unique.");
        EXPECT_EQ(notUnique.GetNumberParameter("TraceLevel"), 1U);
        EXPECT_EQ(ErrorOf([&] { Por::Util::GetUniqueTrait(*unit, "K"); }).GetCode(), 0xFA001CU);

        const Common::Error missing = ErrorOf([&] { Por::Util::GetUniqueTrait(*unit, "M"); });
        EXPECT_EQ(missing.GetCode(), 0xFA001DU);
        EXPECT_EQ(missing.GetMessage(), u"POR: Trait 'M' cannot be found.");
    }

    // T on the root's property of a property, on an array element, and
    // inside a trait value.
    UnitPtr TraitTree()
    {
        return With(Comp(Prop("a", Comp(Prop("b", With(Nil(), "T", Val(1U))))),
                        Prop("c", Arr(With(Val(2U), "T", Nil()), Comp(Prop("d", With(Val(3U), "T", Nil()))))),
                        Prop("e", With(Nil(), "Meta", With(Val(4U), "T", Nil())))),
            "T", Nil());
    }

    TEST(TraitUtilitiesTest, HasTraitInTreeFollowsPropertiesOnly)
    {
        EXPECT_TRUE(Por::Util::HasTraitInTree(*TraitTree(), "T"));
        EXPECT_TRUE(Por::Util::HasTraitInTree(*Comp(Prop("x", Comp(Prop("y", With(Nil(), "T", Nil()))))), "T"));
        EXPECT_FALSE(Por::Util::HasTraitInTree(*Comp(Prop("c", Arr(With(Val(2U), "T", Nil())))), "T"));
        EXPECT_FALSE(Por::Util::HasTraitInTree(*With(Nil(), "Meta", With(Val(4U), "T", Nil())), "T"));
        EXPECT_TRUE(Por::Util::HasTraitInTree(*With(Arr(), "T", Nil()), "T"));
    }

    TEST(TraitUtilitiesTest, RemoveTraitRecursivelyLeavesTraitValuesAlone)
    {
        UnitPtr unit = TraitTree();
        Por::Util::RemoveTraitRecursively(*unit, "T");
        EXPECT_EQ(Printed((*unit)),
            " Root (Composite)\n"
            "   a (Composite)\n"
            "     b (NIL)\n"
            "   c (Array)\n"
            "     0 (m) = 2\n"
            "     1 (Composite)\n"
            "       d (m) = 3\n"
            "   e (NIL)\n"
            "     [Meta (m) = 4       [T (NIL)]]\n");
    }

    TEST(TraitUtilitiesTest, CopyTraitsAddsToTheTargetsOwn)
    {
        const UnitPtr source = With(With(Str(u"s"), "A", Val(1U)), "B", Arr(With(Nil(), "C", Nil())));
        UnitPtr target = With(Val(5U), "A", Val(2U));
        Por::Util::CopyTraits(*source, *target, Factory());
        EXPECT_EQ(Printed((*target)),
            " Root (m) = 5\n"
            "   [A (m) = 1]\n"
            "   [A (m) = 2]\n"
            "   [B (Array)     0 (NIL)       [C (NIL)]   ]\n");
        Por::Util::AddNilTrait(*target, "A", Factory());
        EXPECT_EQ(CountTraits(*target, "A"), 3U);
    }

    TEST(PropertyUtilitiesTest, KindAndPropertyTests)
    {
        const UnitPtr empty = Comp();
        const UnitPtr single = Comp(Prop("a", Nil()));
        const UnitPtr pair = Comp(Prop("a", Nil()), Prop("b", Nil()));
        const UnitPtr text = Str(u"x");
        EXPECT_TRUE(Por::Util::IsComposite(*empty));
        EXPECT_FALSE(Por::Util::IsArray(*empty));
        EXPECT_TRUE(Por::Util::IsArray(*Arr()));
        EXPECT_TRUE(Por::Util::IsSameValueType(*empty, *pair));
        EXPECT_FALSE(Por::Util::IsSameValueType(*Val(1U), *Val(1)));
        EXPECT_FALSE(Por::Util::HasProperties(*empty));
        EXPECT_FALSE(Por::Util::HasProperties(*text));
        EXPECT_TRUE(Por::Util::HasProperties(*single));
        EXPECT_FALSE(Por::Util::HasSingleProperty(*empty));
        EXPECT_TRUE(Por::Util::HasSingleProperty(*single));
        EXPECT_FALSE(Por::Util::HasSingleProperty(*pair));
        EXPECT_EQ(ErrorOf([&] { Por::Util::HasSingleProperty(*text); }).GetCode(), Por::kTypeMismatchCode);
        EXPECT_TRUE(Por::Util::HasProperty(CompositeOf(*pair), "b"));
        EXPECT_FALSE(Por::Util::HasProperty(CompositeOf(*pair), "c"));
        EXPECT_TRUE(Por::Util::ContainsProperty(*pair, "a"));
        EXPECT_FALSE(Por::Util::ContainsProperty(*pair, "c"));
    }

    TEST(PropertyUtilitiesTest, LookupsAndTheirErrors)
    {
        UnitPtr unit = Comp(Prop("Size", With(Val(3U), "Key", Nil())), Prop("Name", Str(u"n")));
        EXPECT_EQ(&Por::Util::GetProperty(*unit, "Size"), Por::Util::FindProperty(*unit, "Size"));
        EXPECT_EQ(Por::Util::FindProperty(static_cast<const Por::View::Unit&>(*unit), "Other"), nullptr);
        Por::Construction::Property* writable = Por::Util::FindProperty(*unit, "Name");
        ASSERT_NE(writable, nullptr);
        EXPECT_EQ(writable, Por::Util::FindProperty(CompositeOf(*unit), "Name"));
        EXPECT_TRUE(Por::Util::PropertyHasTrait(CompositeOf(*unit), "Size", "Key"));
        EXPECT_FALSE(Por::Util::PropertyHasTrait(CompositeOf(*unit), "Name", "Key"));

        const Common::Error missing = ErrorOf([&] { Por::Util::GetProperty(*unit, "Other"); });
        EXPECT_EQ(missing.GetCode(), 0xFA000DU);
        EXPECT_EQ(missing.GetMessage(), u"POR: Property 'Other' cannot be found.");
        EXPECT_EQ(missing.GetNumberParameter("TraceLevel"), 1U);
        EXPECT_EQ(
            ErrorOf([&] { Por::Util::PropertyHasTrait(CompositeOf(*unit), "Other", "Key"); }).GetCode(), 0xFA000DU);
        EXPECT_EQ(ErrorOf([&] {
            Por::Util::CheckPropertyFound(static_cast<const Por::View::Property*>(nullptr), "P");
        }).GetMessage(),
            u"POR: Property 'P' cannot be found.");

        const UnitPtr text = Str(u"x");
        const Common::Error mismatch = ErrorOf([&] { Por::Util::FindProperty(*text, "Size"); });
        EXPECT_EQ(mismatch.GetCode(), Por::kTypeMismatchCode);
        EXPECT_NE(mismatch.GetMessage().find(u"'composite', actual object type is 'string'"), Common::WString::npos);
    }

    TEST(PropertyUtilitiesTest, EnumerationStopsWhenAsked)
    {
        struct Names : Por::ItemProcessor<const Por::View::Property>
        {
            std::string names;
            bool Process(const Por::View::Property& property) override
            {
                names += property.GetName().GetText();
                return names.size() == 2;
            }
        };
        Names names;
        Por::Util::EnumerateProperties(*Comp(Prop("c", Nil()), Prop("a", Nil()), Prop("b", Nil())), names);
        EXPECT_EQ(names.names, "ab");
        Names none;
        Por::Util::EnumerateProperties(*Arr(Nil()), none);
        EXPECT_EQ(none.names, "");
    }

    TEST(PropertyUtilitiesTest, ChangesAndTheirFailures)
    {
        UnitPtr unit = Comp(Prop("P", Val(1U)), Prop("Q", Nil()));
        UnitPtr replacement = Val(2U);
        Por::Util::AddProperty(*unit, "P", replacement, Factory());
        EXPECT_EQ(replacement.get(), nullptr);
        Por::Util::AddNilProperty(CompositeOf(*unit), "R", Factory());
        Por::Util::DeleteProperty(*unit, "Q");
        Por::Util::DeleteProperty(*unit, "Absent");
        Por::Util::AddNilTraitToProperty(*unit, "P", "Added", Factory());
        Por::Util::AddNilTraitToProperty(CompositeOf(*unit), "R", "Added", Factory());
        EXPECT_EQ(Printed((*unit)),
            " Root (Composite)\n"
            "   P (m) = 2\n"
            "     [Added (NIL)]\n"
            "   R (NIL)\n"
            "     [Added (NIL)]\n");

        const Common::Error missing =
            ErrorOf([&] { Por::Util::AddNilTraitToProperty(*unit, "Q", "Added", Factory()); });
        EXPECT_EQ(missing.GetCode(), 0xFA000DU);
        EXPECT_EQ(missing.GetMessage(), u"POR: Property 'Q' cannot be found.");

        UnitPtr array = Arr(Val(1U));
        UnitPtr element = Val(2U);
        EXPECT_EQ(ErrorOf([&] { Por::Util::AddProperty(*array, "P", element, Factory()); }).GetCode(),
            Por::kTypeMismatchCode);
        EXPECT_EQ(element.get(), nullptr);
        EXPECT_EQ(ErrorOf([&] { Por::Util::DeleteProperty(*array, "P"); }).GetCode(), Por::kTypeMismatchCode);
        EXPECT_EQ(ErrorOf([&] { Por::Util::AddNilTraitToProperty(*array, "P", "T", Factory()); }).GetCode(),
            Por::kTypeMismatchCode);
        EXPECT_EQ(Printed((*array)), " Root (Array)\n   0 (m) = 1\n");
    }

    class RecordingWalker : public Por::Util::UnitTraitsWalker
    {
    public:
        explicit RecordingWalker(const char* stopAt = "") : m_stopAt(stopAt) {}

        bool Both(const Por::View::Trait& left, const Por::View::Trait& right) override
        {
            m_bothRights.push_back(&right);
            return Record("Both " + Describe(left) + " " + Describe(right));
        }
        bool LeftOnly(const Por::View::Trait& left) override { return Record("LeftOnly " + Describe(left)); }
        bool RightOnly(const Por::View::Trait& right) override { return Record("RightOnly " + Describe(right)); }

        std::vector<std::string> m_calls;
        std::vector<const Por::View::Trait*> m_bothRights;

    private:
        static std::string Describe(const Por::View::Trait& trait)
        {
            return std::string(trait.GetName().GetText()) + "=" +
                std::to_string(Por::Util::GetUnitValue<std::uint32_t>(trait.GetValue()));
        }

        bool Record(const std::string& call)
        {
            m_calls.push_back(call);
            return call.compare(0, std::string(m_stopAt).size(), m_stopAt) == 0 && *m_stopAt;
        }

        const char* m_stopAt;
    };

    TEST(WalkTraitPairsTest, PairsByNameAndValue)
    {
        const struct
        {
            const char* stopAt;
            std::vector<std::string> calls;
            bool stopped;
        } cases[] = {
            {"", {"Both A=1 A=1", "LeftOnly B=1", "RightOnly B=2", "RightOnly C=3"}, false},
            {"LeftOnly", {"Both A=1 A=1", "LeftOnly B=1"}, true},
            {"RightOnly", {"Both A=1 A=1", "LeftOnly B=1", "RightOnly B=2"}, true},
            {"Both", {"Both A=1 A=1"}, true},
        };
        const UnitPtr left = With(With(Nil(), "A", Val(1U)), "B", Val(1U));
        const UnitPtr right = With(With(With(Nil(), "A", Val(1U)), "B", Val(2U)), "C", Val(3U));
        for (const auto& c : cases)
        {
            RecordingWalker walker(c.stopAt);
            EXPECT_EQ(Por::Util::WalkTraitPairs(*left, *right, walker), c.stopped) << c.stopAt;
            EXPECT_EQ(walker.m_calls, c.calls) << c.stopAt;
        }
    }

    TEST(WalkTraitPairsTest, RepeatedTraitsPairWithTheFirstEqualPartner)
    {
        UnitPtr one = Val(1U);
        UnitPtr sameOne = Val(1U);
        UnitPtr two = Val(2U);
        const std::auto_ptr<Por::View::Trait> a1(Factory().CreateTrait("A", one));
        const std::auto_ptr<Por::View::Trait> a1again(Factory().CreateTrait("A", sameOne));
        const std::auto_ptr<Por::View::Trait> a2(Factory().CreateTrait("A", two));
        const UnitPtr nil = Nil();
        const Doubles::ListedTraitsUnit left(*nil, {a1.get(), a1.get()});
        const Doubles::ListedTraitsUnit right(*nil, {a2.get(), a1again.get(), a1.get()});
        RecordingWalker walker;
        EXPECT_FALSE(Por::Util::WalkTraitPairs(left, right, walker));
        EXPECT_EQ(walker.m_calls, (std::vector<std::string>{"Both A=1 A=1", "Both A=1 A=1", "RightOnly A=2"}));
        EXPECT_EQ(walker.m_bothRights, (std::vector<const Por::View::Trait*>{a1again.get(), a1again.get()}));
    }

    TEST(TraitUtilitiesTest, DeepTreesAreRefused)
    {
        UnitPtr deep = With(Nil(), "T", Nil());
        for (std::uint32_t i = 0; i <= Por::kMaxUnitNesting; ++i)
            deep = Comp(Prop("p", deep));
        EXPECT_EQ(ErrorOf([&] { Por::Util::HasTraitInTree(*deep, "T"); }).GetCode(), Por::kOutOfRangeCode);
        EXPECT_EQ(ErrorOf([&] { Por::Util::RemoveTraitRecursively(*deep, "T"); }).GetCode(), Por::kOutOfRangeCode);
    }
}
