/*
 * Tests how a UnitWatch learns that the unit it watches has been destroyed, and how
 * CheckTreeNesting refuses trees that go too deep. The watches outlive their units on purpose:
 * IsAlive is asked after the destruction and must answer without the unit.
 */
#include "UnitSamples.h"

#include "por/UnitLiveness.h"
#include "por/UnitNesting.h"
#include "por/UnitUtilities.h"
#include "por/ViewDecorators.h"
#include "support/ErrorCode.h"

#include <gmock/gmock.h>

#include <memory>

using namespace Samples;

namespace
{
    // A unit class of its own, which never reports its destruction.
    class ForeignUnit : public Por::View::Unit
    {
    public:
        explicit ForeignUnit(const Por::View::Unit& inner) : m_inner(inner) {}

        void Accept(Por::View::UnitReader& reader) const override { m_inner.Accept(reader); }
        const Por::View::Traits& GetTraits() const override { return m_inner.GetTraits(); }

    private:
        // Borrowed, so the inner unit has to outlive this one.
        const Por::View::Unit& m_inner;
    };

    TEST(UnitWatch, SeesInMemoryUnitsAndDecoratorsGoButNotOtherClasses)
    {
        UnitPtr object = Comp(Prop("a", Val(1)));
        UnitPtr element = Val(2);
        // Both wrappers below refer to this array, which stays alive throughout. What their
        // watches report therefore concerns the wrappers and not the array.
        const UnitPtr array = Arr(Val(3));
        std::unique_ptr<Por::View::ExcludeTraitUnit> decorator(new Por::View::ExcludeTraitUnit(*array, "T"));
        std::unique_ptr<ForeignUnit> foreign(new ForeignUnit(*array));

        Por::Util::UnitWatch objectWatch(*object);
        // A second watch on the same unit, to show that its destruction reaches both.
        Por::Util::UnitWatch twice(*object);
        Por::Util::UnitWatch elementWatch(*element);
        Por::Util::UnitWatch decoratorWatch(*decorator);
        Por::Util::UnitWatch foreignWatch(*foreign);
        EXPECT_TRUE(objectWatch.IsAlive());
        EXPECT_TRUE(decoratorWatch.IsAlive());

        // Kept only to compare addresses for the failure message. It is never dereferenced after
        // the reset.
        const Por::View::Unit* const place = object.get();
        object.reset();
        decorator.reset();
        foreign.reset();
        EXPECT_FALSE(objectWatch.IsAlive());
        EXPECT_FALSE(twice.IsAlive());
        EXPECT_TRUE(elementWatch.IsAlive());
        EXPECT_FALSE(decoratorWatch.IsAlive());
        // The unit is gone here, yet the watch cannot know. For such classes a true answer does
        // not prove that the unit still exists.
        EXPECT_TRUE(foreignWatch.IsAlive()) << "other unit classes count as alive";

        // A new unit in the same place is not the one watched.
        const UnitPtr successor = Comp(Prop("a", Val(1)));
        EXPECT_FALSE(objectWatch.IsAlive()) << (successor.get() == place ? "same place" : "elsewhere");

        // A unit inside another goes with it.
        UnitPtr outer = Comp(Prop("inner", Val(4)));
        // The watched unit belongs to a property of outer and is destroyed along with it, without
        // a reset of its own.
        Por::Util::UnitWatch innerWatch(Por::Util::GetProperty(*outer, "inner").GetUnit());
        outer.reset();
        EXPECT_FALSE(innerWatch.IsAlive());
        element.reset();
        EXPECT_FALSE(elementWatch.IsAlive());
    }

    TEST(UnitWatch, AWatchBegunLaterSeesTheUnitAlive)
    {
        UnitPtr unit = Val(1);
        {
            // This watch ends while the unit lives on. Its end must not be taken for the unit's,
            // and a later watch must still work.
            Por::Util::UnitWatch early(*unit);
        }
        Por::Util::UnitWatch later(*unit);
        EXPECT_TRUE(later.IsAlive());
        unit.reset();
        EXPECT_FALSE(later.IsAlive());
    }

    TEST(CheckTreeNesting, RefusesTreesPastTheBoundInValuesAndTraits)
    {
        // The bound itself is allowed and one more is refused.
        EXPECT_NO_THROW(Por::Util::CheckTreeNesting(*InArrays(Nil(), Por::kMaxUnitNesting)));
        const UnitPtr deepValue = InArrays(Nil(), Por::kMaxUnitNesting + 1);
        // The array nesting that passed above is refused once it sits inside a trait, and likewise
        // inside a property below, so each of those steps uses up a level.
        const UnitPtr deepTrait = With(Nil(), "T", InArrays(Nil(), Por::kMaxUnitNesting));
        const UnitPtr deepProperty = Comp(Prop("p", InArrays(Nil(), Por::kMaxUnitNesting)));
        for (const Por::View::Unit* unit : {deepValue.get(), deepTrait.get(), deepProperty.get()})
        {
            EXPECT_THAT(TestSupport::ThrownError([&] { Por::Util::CheckTreeNesting(*unit); }),
                TestSupport::ErrorIs(0xFA000F, TestSupport::CatalogueMessageIs(Common::Msg::PorNestingTooDeep)));
        }
    }
}
