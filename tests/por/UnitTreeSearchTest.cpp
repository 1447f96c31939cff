/*
 * Tests two searches: a walk that hands out units level by level until the processor returns true,
 * and a descent through first properties to an innermost unit. The recorder reduces a unit to the
 * first line of its printed form, so an expected order reads as a list of short strings. The walk
 * also has to refuse a tree nested beyond the limit.
 */
#include "por/UnitTreeSearch.h"

#include "por/ModuleError.h"
#include "por/UnitNesting.h"
#include "PrintedUnits.h"
#include "UnitSamples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace Samples;

    // The first printed line of each unit it gets; stops at `stopAt`.
    class LevelRecorder : public Por::ItemProcessor<const Por::View::Unit>
    {
    public:
        explicit LevelRecorder(const std::string& stopAt = "") : m_stopAt(stopAt) {}

        bool Process(const Por::View::Unit& unit) override
        {
            const std::string printed = Printed(unit);
            // Drops the six leading characters, Root with its two spaces, and all from the line
            // break on. For a value of 1 the break is at index 13, so the seven characters "(m) =
            // 1" remain.
            seen.push_back(printed.substr(6, printed.find('\n') - 6));
            // The unit is stored before the comparison, so the one that stops the walk is among
            // those seen.
            return seen.back() == m_stopAt;
        }

        std::vector<std::string> seen;

    private:
        std::string m_stopAt;
    };

    typedef std::vector<std::string> Lines;

    TEST(UnitTreeSearchTest, LevelsComeOneAfterAnother)
    {
        // {a: [x, {b: y}], c: z}; the trait's composite value is not entered.
        const UnitPtr root = With(Comp(Prop("a", Arr(Str(u"x"), Comp(Prop("b", Str(u"y"))))), Prop("c", Str(u"z"))),
            "t", Comp(Prop("hidden", Str(u"h"))));
        LevelRecorder all;
        Por::EnumerateUnitsByLevel(*root, all);
        EXPECT_EQ(all.seen,
            (Lines{"(Composite)", "(Array)", "(Common::String) = z", "(Common::String) = x", "(Composite)",
                "(Common::String) = y"}));

        LevelRecorder stopAtX("(Common::String) = x");
        Por::EnumerateUnitsByLevel(*root, stopAtX);
        // The root, the array, z and x are seen; the composite beside x and the y below it are
        // not.
        EXPECT_EQ(stopAtX.seen.size(), 4U);

        LevelRecorder stopAtRoot("(Composite)");
        Por::EnumerateUnitsByLevel(*root, stopAtRoot);
        EXPECT_EQ(stopAtRoot.seen.size(), 1U);

        LevelRecorder scalar;
        Por::EnumerateUnitsByLevel(*Val(1U), scalar);
        EXPECT_EQ(scalar.seen, Lines{"(m) = 1"});

        LevelRecorder empty;
        Por::EnumerateUnitsByLevel(*Comp(Prop("e", Arr())), empty);
        EXPECT_EQ(empty.seen, (Lines{"(Composite)", "(Array)"}));
    }

    TEST(UnitTreeSearchTest, LevelsNestedTooDeeplyThrow)
    {
        UnitPtr deep = Val(1U);
        for (std::uint32_t i = 0; i < Por::kMaxUnitNesting; ++i)
            deep = Arr(deep);
        struct Counter : Por::ItemProcessor<const Por::View::Unit>
        {
            std::uint32_t count = 0;
            bool Process(const Por::View::Unit&) override { return ++count, false; }
        } counter;
        Por::EnumerateUnitsByLevel(*deep, counter);
        // The arrays number kMaxUnitNesting, and the value inside them adds the one.
        EXPECT_EQ(counter.count, Por::kMaxUnitNesting + 1);

        const UnitPtr tooDeep = Arr(deep);
        EXPECT_THROW(Por::EnumerateUnitsByLevel(*tooDeep, counter), Por::ModuleError);
    }

    TEST(UnitTreeSearchTest, InnermostUnitFollowsFirstProperties)
    {
        // First means first by name, not by order of adding: the path takes a before b, then c
        // before d, and ends at the empty composite.
        UnitPtr root =
            Comp(Prop("b", Comp(Prop("z", Val(1U)))), Prop("a", Comp(Prop("d", Val(2U)), Prop("c", Comp()))));
        Por::Construction::Unit* innermost = Por::FindInnermostUnit(*root);
        ASSERT_NE(innermost, nullptr);
        EXPECT_EQ(Printed(*innermost), " Root (Composite)\n");
        EXPECT_NE(innermost, root.get());

        // An array is not entered, so the descent ends at a even though a composite lies inside
        // it.
        UnitPtr leaf = Comp(Prop("a", Arr(Comp(Prop("x", Nil())))));
        EXPECT_EQ(Printed(*Por::FindInnermostUnit(*leaf)), " Root (Array)\n   0 (Composite)\n     x (NIL)\n");

        UnitPtr scalar = Val(1U);
        // With no property to follow, the search gives back the unit it started from.
        EXPECT_EQ(Por::FindInnermostUnit(*scalar), scalar.get());
        UnitPtr empty = Comp();
        EXPECT_EQ(Por::FindInnermostUnit(*empty), empty.get());
    }
}
