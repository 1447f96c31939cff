#include "DiffSamples.h"

#include "common/Text.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypeIndex.h"
#include "por/ViewDecorators.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitMerge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Samples;

namespace
{
    // Random units over small name and value sets, so that pairs share
    // properties and traits often. No name is a marker name and no double is
    // a NaN: the round trip holds only for such units.
    class RandomUnits
    {
    public:
        explicit RandomUnits(std::uint32_t seed) : m_random(seed) {}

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

        std::uint32_t Below(std::uint32_t bound)
        {
            return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(m_random);
        }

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
                case 0:
                    return Nil();
                case 1:
                    return Val(n == 1);
                case 2:
                    return Val(static_cast<unsigned char>(n));
                case 3:
                    return Val(static_cast<signed char>(n));
                case 4:
                    return Val(static_cast<unsigned short>(n));
                case 5:
                    return Val(static_cast<short>(n));
                case 6:
                    return Val(std::uint32_t(n));
                case 7:
                    return Val(std::int32_t(n));
                case 8:
                    return Val(static_cast<unsigned long long>(n) << 40);
                case 9:
                    return Val(static_cast<long long>(n));
                case 10:
                    return Val(n == 0 ? -0.0 : n * 0.5);
                case 11:
                    return Val(Por::ByteVector(n, 7));
                case 12:
                    return Val(Por::Guid{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, n}});
                case 13:
                    return Str(Common::WString(n, u'x'));
                default:
                    return Err(0x40000U + n, n == 1 ? "one" : "other");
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

    // The shape rules other components read packed diffs by, checked on a
    // diff of left against right; the answer names the first rule broken.
    class DiffShape
    {
    public:
        static std::string Fault(
            const Por::View::Unit& left, const Por::View::Unit& right, const Por::View::Unit& diff, bool outermost)
        {
            const std::set<std::string> markers = Markers(diff);
            if (outermost != (markers.count("PackedDiff") == 1))
                return "PackedDiff stands exactly on the outermost level";
            const bool equal = Por::Util::UnitsEqual(left, right);
            if (markers.count("EmptyDiff"))
            {
                if (!outermost || !equal)
                    return "EmptyDiff only on the outermost diff of equal units";
                if (Kind(diff) != Por::Kind::Nil || Traits(diff).size() != 2)
                    return "the empty form is a nil unit with its two markers alone";
                return "";
            }
            if (equal)
                return "equal units give the empty form";
            if (markers.count("FullElementCopy") || markers.count("FixedTraitedFullCopy"))
                return FullCopyFault(left, right, diff, markers);
            for (const char* stray : {"FullDiff", "Added", "Removed"})
                if (markers.count(stray))
                    return std::string(stray) + " on a diff unit";
            const std::string entries = EntriesFault(left, right, diff);
            if (!entries.empty())
                return entries;
            if (markers.count("TraitsOnlyDiff"))
            {
                if (Kind(diff) != Por::Kind::Composite || !Properties(diff).empty() ||
                    Traits(diff).size() == markers.size())
                    return "traits only: an empty composite with at least one entry";
                if (!Por::Util::ValuesEqual(left, right))
                    return "traits only although the values differ";
                return "";
            }
            if (Kind(left) == Por::Kind::Composite && Kind(right) == Por::Kind::Composite)
                return PropertiesFault(left, right, diff);
            if (Kind(diff) != Kind(right) || !Por::Util::ValuesEqual(diff, right))
                return "a replacement holds the right value";
            if (Kind(left) == Kind(right) && Por::Util::ValuesEqual(left, right))
                return "a replacement although the values are equal";
            return "";
        }

    private:
        typedef std::vector<std::pair<std::string, const Por::View::Unit*>> Named;

        static const Por::View::Unit& Held(const Por::View::Trait& trait) { return trait.GetValue(); }
        static const Por::View::Unit& Held(const Por::View::Property& property) { return property.GetUnit(); }

        // Lists traits or properties by name.
        template <class Item>
        class Lister : public Por::ItemProcessor<const Item>
        {
        public:
            bool Process(const Item& item) override
            {
                items.emplace_back(item.GetName().GetText(), &Held(item));
                return false;
            }
            Named items;
        };

        static std::uint32_t Kind(const Por::View::Unit& unit) { return Por::Util::GetValueTypeIndex(unit); }

        static Named Traits(const Por::View::Unit& unit)
        {
            Lister<Por::View::Trait> lister;
            unit.GetTraits().Enumerate(lister);
            return lister.items;
        }

        static Named Properties(const Por::View::Unit& unit)
        {
            Lister<Por::View::Property> lister;
            Por::Util::Detail::UnitValueCastVisitor<const Por::View::CompositeValue, Por::View::NullVisitor> cast;
            unit.Accept(cast);
            if (cast.GetResult())
                cast.GetResult()->Enumerate(lister);
            return lister.items;
        }

        static const Por::View::Unit* Find(const Named& items, const std::string& name)
        {
            for (const auto& item : items)
                if (item.first == name)
                    return item.second;
            return nullptr;
        }

        static bool IsMarker(const std::string& name)
        {
            static const std::set<std::string> kMarkers = {"PackedDiff", "EmptyDiff", "TraitsOnlyDiff",
                "FullElementCopy", "FixedTraitedFullCopy", "FullDiff", "Added", "Removed"};
            return kMarkers.count(name) != 0;
        }

        static std::set<std::string> Markers(const Por::View::Unit& unit)
        {
            std::set<std::string> markers;
            for (const auto& trait : Traits(unit))
                if (IsMarker(trait.first))
                    markers.insert(trait.first);
            return markers;
        }

        // A nil unit whose only trait is the marker.
        static bool IsBareMarker(const Por::View::Unit& unit, const char* marker)
        {
            const Named traits = Traits(unit);
            return Kind(unit) == Por::Kind::Nil && traits.size() == 1 && traits[0].first == marker;
        }

        static bool HasEqualTrait(const Por::View::Unit& unit, const std::string& name, const Por::View::Unit& value)
        {
            for (const auto& trait : Traits(unit))
                if (trait.first == name && Por::Util::UnitsEqual(*trait.second, value))
                    return true;
            return false;
        }

        static std::string FullCopyFault(const Por::View::Unit& left, const Por::View::Unit& right,
            const Por::View::Unit& diff, const std::set<std::string>& markers)
        {
            if (!markers.count("FullElementCopy") || !markers.count("FixedTraitedFullCopy"))
                return "FullElementCopy and FixedTraitedFullCopy stand together";
            if (Kind(left) != Por::Kind::Array || Kind(right) != Por::Kind::Array || Kind(diff) != Por::Kind::Array)
                return "a full copy only for two arrays";
            if (!Por::Util::ValuesEqual(diff, right))
                return "a full copy holds the right elements";
            // Besides its markers the copy carries the right traits, whole.
            const Named rightTraits = Traits(right);
            if (Traits(diff).size() != markers.size() + rightTraits.size())
                return "a full copy carries the right traits and nothing else";
            for (const auto& trait : rightTraits)
                if (!HasEqualTrait(diff, trait.first, *trait.second))
                    return "a full copy carries every right trait";
            return "";
        }

        // Every trait besides the markers records one removed or added trait.
        static std::string EntriesFault(
            const Por::View::Unit& left, const Por::View::Unit& right, const Por::View::Unit& diff)
        {
            std::size_t removals = 0;
            std::size_t additions = 0;
            for (const auto& trait : Traits(diff))
            {
                if (IsMarker(trait.first))
                    continue;
                const Por::View::Unit& entry = *trait.second;
                const Named entryTraits = Traits(entry);
                const Named parts = Properties(entry);
                if (Kind(entry) != Por::Kind::Composite || entryTraits.size() != 1 ||
                    entryTraits[0].first != "FullDiff" || parts.size() != 2 || !Find(parts, "PreviousValue") ||
                    !Find(parts, "NewValue"))
                    return "trait " + trait.first + " is no trait-change entry";
                const Por::View::Unit& previous = *Find(parts, "PreviousValue");
                const Por::View::Unit& next = *Find(parts, "NewValue");
                if (IsBareMarker(next, "Removed") && !Por::Util::HasTrait(previous, "Added"))
                {
                    if (!HasEqualTrait(left, trait.first, previous) || HasEqualTrait(right, trait.first, previous))
                        return "a removal entry for " + trait.first + " that is not on the left side alone";
                    ++removals;
                }
                else if (IsBareMarker(previous, "Added") && !Por::Util::HasTrait(next, "Removed"))
                {
                    if (!HasEqualTrait(right, trait.first, next) || HasEqualTrait(left, trait.first, next))
                        return "an addition entry for " + trait.first + " that is not on the right side alone";
                    ++additions;
                }
                else
                {
                    return "entry " + trait.first + " is neither a removal nor an addition";
                }
            }
            // Each trait of one side without an equal partner on the other
            // has its entry.
            std::size_t leftOnly = 0;
            for (const auto& trait : Traits(left))
                leftOnly += HasEqualTrait(right, trait.first, *trait.second) ? 0 : 1;
            std::size_t rightOnly = 0;
            for (const auto& trait : Traits(right))
                rightOnly += HasEqualTrait(left, trait.first, *trait.second) ? 0 : 1;
            if (removals != leftOnly || additions != rightOnly)
                return "one entry per changed trait";
            return "";
        }

        static std::string PropertiesFault(
            const Por::View::Unit& left, const Por::View::Unit& right, const Por::View::Unit& diff)
        {
            const Named leftProperties = Properties(left);
            const Named rightProperties = Properties(right);
            const Named changes = Properties(diff);
            std::size_t changed = 0;
            for (const auto& property : leftProperties)
            {
                const Por::View::Unit* other = Find(rightProperties, property.first);
                changed += other && Por::Util::UnitsEqual(*property.second, *other) ? 0 : 1;
            }
            for (const auto& property : rightProperties)
                changed += Find(leftProperties, property.first) ? 0 : 1;
            if (changes.size() != changed)
                return "one property per differing name";
            for (const auto& change : changes)
            {
                const Por::View::Unit* before = Find(leftProperties, change.first);
                const Por::View::Unit* after = Find(rightProperties, change.first);
                if (before && after)
                {
                    const std::string nested = Fault(*before, *after, *change.second, false);
                    if (!nested.empty())
                        return change.first + ": " + nested;
                }
                else if (before)
                {
                    if (!IsBareMarker(*change.second, "Removed"))
                        return "removed property " + change.first + " is a nil unit marked Removed";
                }
                else if (!after || !Por::Util::HasTrait(*change.second, "Added") ||
                    !Por::Util::UnitsEqual(Por::View::ExcludeTraitUnit(*change.second, Names::kAdded), *after))
                {
                    return "added property " + change.first + " is the right unit marked Added";
                }
            }
            return "";
        }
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
        ASSERT_TRUE(SameUnit(merged.get(), right.get())) << "round " << round << "\nleft:\n"
                                                         << leftText << "diff:\n"
                                                         << Printed(*diff);
        ASSERT_EQ(Printed(*left), leftText);
        ASSERT_EQ(Printed(*right), rightText);
    }
    // Both outcomes must have been exercised.
    EXPECT_GT(empty, 30U);
    EXPECT_LT(empty, 2000U);
}

TEST(DiffRoundTripTest, PackedDiffsHaveTheShapeTheirReadersRelyOn)
{
    RandomUnits random(20261227);
    // Outermost forms met: empty, traits only, full copy, the rest.
    std::uint32_t forms[4] = {0, 0, 0, 0};
    for (int round = 0; round < 3000; ++round)
    {
        const int depth = static_cast<int>(random.Below(4));
        const UnitPtr left = random.Make(depth);
        const UnitPtr right = random.Below(4) == 0 ? random.Make(depth) : random.Mutate(*left, depth);
        const UnitPtr diff = Por::Util::MakePackedDiff(*left, *right, Factory());
        ASSERT_EQ("", DiffShape::Fault(*left, *right, *diff, true)) << "round " << round << "\nleft:\n"
                                                                    << Printed(*left) << "right:\n"
                                                                    << Printed(*right) << "diff:\n"
                                                                    << Printed(*diff);
        ++forms[Por::Util::HasTrait(*diff, Names::kEmptyDiff)         ? 0
                : Por::Util::HasTrait(*diff, Names::kTraitsOnlyDiff)  ? 1
                : Por::Util::HasTrait(*diff, Names::kFullElementCopy) ? 2
                                                                      : 3];
    }
    for (std::uint32_t count : forms)
        EXPECT_GT(count, 10U);
}

TEST(DiffRoundTripTest, TheShapeCheckRefusesMisshapenDiffs)
{
    // Diffs a faulty writer could make, each breaking one rule.
    const UnitPtr left = With(Comp(Prop("a", Val(std::uint32_t(1))), Prop("b", Arr())), "T", Val(std::uint32_t(1)));
    const UnitPtr right = With(Comp(Prop("a", Val(std::uint32_t(2))), Prop("b", Arr())), "T", Val(std::uint32_t(2)));
    const UnitPtr good = Marked(With(With(Comp(Prop("a", Val(std::uint32_t(2)))), "T", Removal(Val(std::uint32_t(1)))),
                                    "T", Addition(Val(std::uint32_t(2)))),
        Names::kPackedDiff);
    EXPECT_EQ("", DiffShape::Fault(*left, *right, *good, true));

    const std::vector<UnitPtr> bad = [] {
        std::vector<UnitPtr> units;
        const auto u32 = [](std::uint32_t value) { return Val(value); };
        // Not packed.
        units.push_back(With(With(Comp(Prop("a", u32(2))), "T", Removal(u32(1))), "T", Addition(u32(2))));
        // The right trait copied onto the top level instead of entries.
        units.push_back(Marked(With(Comp(Prop("a", u32(2))), "T", u32(2)), Names::kPackedDiff));
        // A nested diff marked packed.
        units.push_back(Marked(With(With(Comp(Prop("a", Marked(u32(2), Names::kPackedDiff))), "T", Removal(u32(1))),
                                   "T", Addition(u32(2))),
            Names::kPackedDiff));
        // An unchanged property listed.
        units.push_back(
            Marked(With(With(Comp(Prop("a", u32(2)), Prop("b", Arr())), "T", Removal(u32(1))), "T", Addition(u32(2))),
                Names::kPackedDiff));
        // The removal entry missing.
        units.push_back(Marked(With(Comp(Prop("a", u32(2))), "T", Addition(u32(2))), Names::kPackedDiff));
        return units;
    }();
    for (const UnitPtr& diff : bad)
        EXPECT_NE("", DiffShape::Fault(*left, *right, *diff, true)) << Printed(*diff);
}
