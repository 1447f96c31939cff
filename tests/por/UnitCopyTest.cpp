#include "por/UnitCopy.h"

#include "por/ModuleError.h"
#include "por/UnitNesting.h"
#include "por/UnitUtilities.h"
#include "por/ops/UnitEquality.h"
#include "PrintedUnits.h"
#include "UnitDoubles.h"
#include "UnitSamples.h"
#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
    using namespace Samples;

    const Por::Guid kGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

    std::vector<std::function<UnitPtr()>> UnitsOfEveryKind()
    {
        return {
            [] { return Nil(); },
            [] { return Val(true); },
            [] { return Val(static_cast<unsigned char>(200)); },
            [] { return Val(static_cast<signed char>(-3)); },
            [] { return Val(static_cast<unsigned short>(60000)); },
            [] { return Val(static_cast<short>(-300)); },
            [] { return Val(4000000000U); },
            [] { return Val(-7); },
            [] { return Val(1ULL << 60); },
            [] { return Val(-(1LL << 60)); },
            [] { return Val(2.5); },
            [] {
                return Val(Por::ByteVector{0, 255, 7});
            },
            [] { return Val(kGuid); },
            [] { return Str(u"\u0416x"); },
            [] { return Err(0xFA000D, "lost"); },
            [] { return Arr(); },
            [] { return Arr(With(Val(1U), "E", Nil()), Comp(Prop("p", With(Nil(), "P", Val(2U))))); },
            [] { return Comp(); },
            [] { return Comp(Prop("a", Arr(Str(u"x"))), Prop("b", With(Nil(), "K", Comp(Prop("c", Val(3U)))))); },
        };
    }

    // Two traits of one name and a trait whose value has a trait of its own.
    UnitPtr WithTraits(UnitPtr unit)
    {
        return With(With(With(unit, "K", Val(1U)), "K", Val(2U)), "M", With(Arr(Nil()), "Inner", Str(u"i")));
    }

    TEST(UnitCopyTest, CopiesEveryKindWithAndWithoutTraits)
    {
        for (const auto& make : UnitsOfEveryKind())
        {
            for (const UnitPtr& source : {make(), WithTraits(make())})
            {
                const UnitPtr copy = Por::Util::CopyUnit(*source, Factory());
                EXPECT_TRUE(Por::Util::UnitsEqual(*copy, *source)) << Printed(*source);
                EXPECT_EQ(Printed(*copy), Printed(*source));

                // A unit of another implementation, copied through its interfaces.
                const Doubles::ForwardingUnit forwarded(*source);
                EXPECT_EQ(Printed(*Por::Util::CopyUnit(forwarded, Factory())), Printed(*source));
                EXPECT_FALSE(Por::Util::HasTraits(*Por::Util::CopyUnitValue(forwarded, Factory())));

                const UnitPtr value = Por::Util::CopyUnitValue(*source, Factory());
                EXPECT_TRUE(Por::Util::ValuesEqual(*value, *source)) << Printed(*source);
                EXPECT_FALSE(Por::Util::HasTraits(*value));

                const boost::shared_ptr<Por::Construction::Unit> shared = Por::Util::CopyUnitShared(*source, Factory());
                EXPECT_TRUE(Por::Util::UnitsEqual(*shared, *source));
            }
        }
    }

    TEST(UnitCopyTest, CopySharesNothingWithItsSource)
    {
        UnitPtr source = Comp(Prop("a", Arr(Val(1U))));
        const std::string before = Printed(*source);
        UnitPtr copy = Por::Util::CopyUnit(*source, Factory());
        Por::Util::AddNilTrait(*copy, "T", Factory());
        UnitPtr element = Val(2U);
        ArrayOf(Por::Util::FindProperty(*copy, "a")->GetUnit()).PushBack(element);
        EXPECT_EQ(Printed(*source), before);
    }

    class CountingFactory : public Por::Construction::InMemoryUnitFactory
    {
    public:
        using Por::Construction::InMemoryUnitFactory::CreateValue;

        UnitPtr CreateNil() override { return ++m_units, InMemoryUnitFactory::CreateNil(); }
        UnitPtr CreateValue(std::uint32_t value) override { return ++m_units, InMemoryUnitFactory::CreateValue(value); }
        UnitPtr CreateArray() override { return ++m_units, InMemoryUnitFactory::CreateArray(); }
        UnitPtr CreateComposite() override { return ++m_units, InMemoryUnitFactory::CreateComposite(); }
        std::auto_ptr<Por::View::Trait> CreateTrait(const Por::PropertyName& name, UnitPtr value) override
        {
            return ++m_traits, InMemoryUnitFactory::CreateTrait(name, value);
        }
        PropertyPtr CreateProperty(const Por::PropertyName& name, UnitPtr unit) override
        {
            return ++m_properties, InMemoryUnitFactory::CreateProperty(name, unit);
        }

        int m_units = 0;
        int m_traits = 0;
        int m_properties = 0;
    };

    TEST(UnitCopyTest, EveryPieceComesFromTheGivenFactory)
    {
        const UnitPtr source =
            With(Comp(Prop("a", Arr(Val(1U), Nil())), Prop("b", With(Nil(), "T", Val(2U)))), "Is", Comp());
        CountingFactory factory;
        const UnitPtr copy = Por::Util::CopyUnit(*source, factory);
        EXPECT_EQ(factory.m_units, 7);
        EXPECT_EQ(factory.m_traits, 2);
        EXPECT_EQ(factory.m_properties, 2);
    }

    TEST(UnitCopyTest, CopyAsComposite)
    {
        const UnitPtr empty = Por::Util::CopyAsComposite(boost::shared_ptr<const Por::View::Unit>(), Factory());
        EXPECT_EQ(Printed(*empty), " Root (Composite)\n");

        const boost::shared_ptr<const Por::View::Unit> composite(Comp(Prop("a", Val(1U))).release());
        EXPECT_TRUE(Por::Util::UnitsEqual(*Por::Util::CopyAsComposite(composite, Factory()), *composite));

        const boost::shared_ptr<const Por::View::Unit> array(Arr().release());
        try
        {
            Por::Util::CopyAsComposite(array, Factory());
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(error.GetCode(), Por::kTypeMismatchCode);
            EXPECT_NE(error.GetMessage().find(u"'composite', actual object type is 'array'"), Common::WString::npos);
        }
    }

    TEST(UnitCopyTest, FailedCopyLeavesNothingBehind)
    {
        const UnitPtr source = WithTraits(Comp(
            Prop("a", Arr(Val(1U), Str(u"text"), Val(kGuid))), Prop("b", Comp(Prop("c", Val(Por::ByteVector{1}))))));
        const std::string before = Printed(*source);
        std::size_t failures = 0;
        for (std::size_t skip = 0;; ++skip)
        {
            UnitPtr copy;
            bool failed = false;
            {
                TestSupport::AllocationFailureInjector injector(skip);
                try
                {
                    copy = Por::Util::CopyUnit(*source, Factory());
                }
                catch (...)
                {
                    failed = true;
                }
            }
            if (!failed)
            {
                EXPECT_TRUE(Por::Util::UnitsEqual(*copy, *source));
                break;
            }
            ++failures;
            ASSERT_LT(skip, 1000U) << "the copy never succeeds";
        }
        EXPECT_GT(failures, 10U);
        EXPECT_EQ(Printed(*source), before);
    }

    TEST(UnitCopyTest, NestingBeyondTheLimitFails)
    {
        UnitPtr deepest = Nil();
        for (std::uint32_t i = 0; i < Por::kMaxUnitNesting; ++i)
            deepest = (i % 2) ? Arr(deepest) : Comp(Prop("p", deepest));
        EXPECT_NO_THROW(Por::Util::CopyUnit(*deepest, Factory()));

        UnitPtr tooDeep = Arr(deepest);
        UnitPtr tooDeepTraits = Nil();
        for (std::uint32_t i = 0; i <= Por::kMaxUnitNesting; ++i)
            tooDeepTraits = With(Nil(), "t", tooDeepTraits);
        for (const Por::View::Unit* unit :
            {static_cast<Por::View::Unit*>(tooDeep.get()), static_cast<Por::View::Unit*>(tooDeepTraits.get())})
        {
            try
            {
                Por::Util::CopyUnit(*unit, Factory());
                ADD_FAILURE() << "no error";
            }
            catch (const Por::ModuleError& error)
            {
                EXPECT_EQ(error.GetCode(), Por::kOutOfRangeCode);
                EXPECT_EQ(error.GetMessage(), u"POR: The unit is nested too deeply.");
            }
        }
        EXPECT_THROW(Por::Util::CopyUnitValue(*tooDeep, Factory()), Por::ModuleError);
    }
}
