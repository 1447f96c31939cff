#include "DiffSamples.h"

#include "common/Text.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitMerge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

using namespace Samples;

namespace
{
    // Random units over small name and value sets, so that pairs share
    // properties and traits often. No name is a marker name and no double is
    // a NaN: the round trip holds only for such units.
    class RandomUnits
    {
    public:
        explicit RandomUnits(std::uint32_t seed)
            : m_random(seed)
        {
        }

        UnitPtr Make(int depth)
        {
            UnitPtr unit = MakeValue(depth);
            AddTraits(*unit, depth);
            return unit;
        }

        // A copy of the unit with a few random changes at random depths.
        UnitPtr Mutate(const Por::View::Unit& unit, int depth)
        {
            const std::uint32_t dice = Below(10);
            if (dice == 0)
                return Make(depth);
            UnitPtr copy = Por::Util::CopyUnit(unit, Factory());
            if (dice == 1)
                AddTraits(*copy, depth);
            if (dice == 2)
                copy->GetTraits().Remove(TraitName());
            if (Por::Util::IsComposite(*copy))
                MutateProperties(CompositeOf(*copy), depth);
            return copy;
        }

        std::uint32_t Below(std::uint32_t bound) { return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(m_random); }

    private:
        Por::PropertyName PropertyNameOf(std::uint32_t i)
        {
            static const char* const kNames[] = {"a", "b", "c", "d", "e"};
            return Por::PropertyName(Common::WidenCString(kNames[i]));
        }

        Por::PropertyName TraitName()
        {
            static const char* const kNames[] = {"Is", "Key", "Tag"};
            return Por::PropertyName(Common::WidenCString(kNames[Below(3)]));
        }

        void AddTraits(Por::Construction::Unit& unit, int depth)
        {
            const std::uint32_t count = Below(3) == 0 ? Below(3) : 0;
            for (std::uint32_t i = 0; i < count; ++i)
            {
                UnitPtr value = depth > 0 && Below(4) == 0 ? Make(depth - 1) : Scalar();
                unit.GetTraits().Add(Factory().CreateTrait(TraitName(), value));
            }
        }

        UnitPtr Scalar()
        {
            const std::uint8_t n = static_cast<std::uint8_t>(Below(3));
            switch (Below(15))
            {
            case 0: return Nil();
            case 1: return Val(n == 1);
            case 2: return Val(static_cast<unsigned char>(n));
            case 3: return Val(static_cast<signed char>(n));
            case 4: return Val(static_cast<unsigned short>(n));
            case 5: return Val(static_cast<short>(n));
            case 6: return Val(std::uint32_t(n));
            case 7: return Val(std::int32_t(n));
            case 8: return Val(static_cast<unsigned long long>(n) << 40);
            case 9: return Val(static_cast<long long>(n));
            case 10: return Val(n == 0 ? -0.0 : n * 0.5);
            case 11: return Val(Por::ByteVector(n, 7));
            case 12: return Val(Por::Guid{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, n}});
            case 13: return Str(Common::WString(n, u'x'));
            default: return Err(0x40000u + n, n == 1 ? "one" : "other");
            }
        }

        UnitPtr MakeValue(int depth)
        {
            const std::uint32_t dice = depth > 0 ? Below(5) : 0;
            if (dice == 1)
            {
                UnitPtr array = Arr();
                for (std::uint32_t i = Below(3); i > 0; --i)
                    Append(*array, Make(depth - 1));
                return array;
            }
            if (dice >= 2)
            {
                UnitPtr composite = Comp();
                for (std::uint32_t i = 0; i < 5; ++i)
                    if (Below(2) == 0)
                        AddProperty(*composite, Prop(PropertyNameOf(i), Make(depth - 1)));
                return composite;
            }
            return Scalar();
        }

        void MutateProperties(Por::Construction::CompositeValue& composite, int depth)
        {
            for (std::uint32_t i = 0; i < 5; ++i)
            {
                const Por::PropertyName name = PropertyNameOf(i);
                const Por::View::Property* property = Por::Util::FindProperty(composite, name);
                const std::uint32_t dice = Below(6);
                if (dice == 0)
                    composite.Remove(name);
                else if (dice == 1)
                    composite.Add(Prop(name, Make(depth > 0 ? depth - 1 : 0)));
                else if (dice == 2 && property)
                    composite.Add(Prop(name, Mutate(property->GetUnit(), depth > 0 ? depth - 1 : 0)));
            }
        }

        std::mt19937 m_random;
    };
}

TEST(DiffRoundTripTest, ApplyingThePackedDiffOfLeftAgainstRightGivesRight)
{
    RandomUnits random(20261226);
    std::uint32_t empty = 0;
    for (int round = 0; round < 3000; ++round)
    {
        const int depth = static_cast<int>(random.Below(4));
        const UnitPtr left = random.Make(depth);
        const UnitPtr right = random.Below(4) == 0 ? random.Make(depth) : random.Mutate(*left, depth);
        const std::string leftText = Printed(*left);
        const std::string rightText = Printed(*right);

        const UnitPtr diff = Por::Util::MakePackedDiff(*left, *right, Factory());
        const bool equal = Por::Util::UnitsEqual(*left, *right);
        ASSERT_EQ(Por::Util::IsEmptyDiff(*diff), equal) << leftText << rightText;
        empty += equal ? 1 : 0;

        UnitPtr merged;
        try
        {
            merged = Por::Util::ApplyDiff(*left, *diff, Factory());
        }
        catch (const Common::Error& error)
        {
            FAIL() << "round " << round << ": error " << std::hex << error.GetCode() << "\n" << leftText << rightText;
        }
        ASSERT_TRUE(SameUnit(merged.get(), right.get())) << "round " << round << "\nleft:\n" << leftText << "diff:\n"
                                                         << Printed(*diff);
        ASSERT_EQ(Printed(*left), leftText);
        ASSERT_EQ(Printed(*right), rightText);
    }
    // Both outcomes must have been exercised.
    EXPECT_GT(empty, 30u);
    EXPECT_LT(empty, 2000u);
}
