// Matching 1000 records against a composite pattern of three operators
// ("Like", "Between", "Not"), beside a hand-written predicate reading the
// same fields; the wildcard match beside the same segments searched with
// std::u16string::find; and a trait-path lookup beside walking the same
// steps by hand.
// No aim was set: the bar is today's ratio, MatchesPattern at most 4.2x
// the predicate, the wildcard match at most 1.55x the finds, the trait-path
// lookup at most 6.7x the walk by hand.
#include "por/InMemoryUnitFactory.h"
#include "por/PatternMatching.h"
#include "por/TraitPaths.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    // Copying an auto_ptr moves ownership, so a UnitPtr variable passed by value to Add or With is
    // null afterwards.
    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

    // Both the number of records built and the items counted per pass, so the per-item rates hold
    // only while the two stay equal.
    const std::uint32_t kRecords = 1000;

    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    void Add(Por::Construction::Unit& composite, const Por::PropertyName& name, UnitPtr value)
    {
        Por::Util::AddProperty(composite, name, value, Factory());
    }

    // Hands the same unit back with the trait attached, so that a value and its operator can be
    // written inside one Add call.
    UnitPtr With(UnitPtr unit, const Por::PropertyName& name, UnitPtr value)
    {
        Por::Util::AddTrait(*unit, name, value, Factory());
        return unit;
    }

    // Widens char by char, which is correct only because the text is plain ASCII.
    Common::WString NameOf(std::uint32_t i)
    {
        const std::string text = "machine-" + std::to_string(i);
        return Common::WString(text.begin(), text.end());
    }

    // Record 15, for example, has Name "machine-15", Size 15, State 3 (15 % 4) and a nested
    // Placement whose Host is "machine-1" (15 / 10). Ten records in a row share a host.
    std::vector<std::shared_ptr<Por::Construction::Unit>> BuildRecords()
    {
        std::vector<std::shared_ptr<Por::Construction::Unit>> records;
        for (std::uint32_t i = 0; i < kRecords; ++i)
        {
            UnitPtr record = Factory().CreateComposite();
            Add(*record, "Name", Factory().CreateValue(NameOf(i)));
            Add(*record, "Size", Factory().CreateValue(static_cast<unsigned long long>(i)));
            Add(*record, "State", Factory().CreateValue(static_cast<std::int32_t>(i % 4)));
            UnitPtr inner = Factory().CreateComposite();
            Add(*inner, "Host", Factory().CreateValue(NameOf(i / 10)));
            // Passing inner by value empties it, so it must not be used after this call.
            Add(*record, "Placement", inner);
            // release() gives up the auto_ptr's ownership, leaving the shared_ptr as the only
            // owner.
            records.push_back(std::shared_ptr<Por::Construction::Unit>(record.release()));
        }
        return records;
    }

    // Mirrors the field names and value types of BuildRecords: a string Name, an unsigned long
    // long Size and an int32 State. Each value carries its operator as a trait, and the operand
    // hangs below that. HandWritten repeats the same conditions with the same constants, so a
    // change to either must be made in both.
    UnitPtr BuildPattern()
    {
        UnitPtr bounds = Factory().CreateComposite();
        Add(*bounds, "From", Factory().CreateValue(100ULL));
        Add(*bounds, "To", Factory().CreateValue(900ULL));
        UnitPtr pattern = Factory().CreateComposite();
        Add(*pattern, "Name",
            With(Factory().CreateValue(Common::WString()), "Like", Factory().CreateValue(Common::WString(u"ine-%5"))));
        Add(*pattern, "Size", With(Factory().CreateValue(0ULL), "Between", bounds));
        Add(*pattern, "State",
            With(Factory().CreateValue(std::int32_t(0)), "Not", Factory().CreateValue(std::int32_t(3))));
        return pattern;
    }

    // Record 152 passes: a 5 follows "ine-", 152 lies in the range and 152 % 4 is 0. Record 57
    // fails on Size, and record 115 on State, since 115 % 4 is 3. Of the 1000 records 159 pass,
    // and most of the others already stop at the name.
    bool HandWritten(const Por::View::Unit& record)
    {
        const Common::WString& name =
            Por::Util::GetUnitValue<Common::WString>(Por::Util::GetProperty(record, "Name").GetUnit());
        // The search for the 5 starts at + 4, just past the four characters of "ine-", so a 5
        // standing earlier would not count.
        const std::size_t at = name.find(u"ine-");
        if (at == Common::WString::npos || name.find(u'5', at + 4) == Common::WString::npos)
            return false;
        const unsigned long long size =
            Por::Util::GetUnitValue<unsigned long long>(Por::Util::GetProperty(record, "Size").GetUnit());
        // Both bounds are inclusive: sizes 100 and 900 get past this test.
        if (size < 100 || size > 900)
            return false;
        return Por::Util::GetUnitValue<std::int32_t>(Por::Util::GetProperty(record, "State").GetUnit()) != 3;
    }

    void BM_MatchesPattern(benchmark::State& state)
    {
        // Records and pattern are built before the loop, so their construction is not timed.
        const auto records = BuildRecords();
        const UnitPtr pattern = BuildPattern();
        for (auto _ : state)
        {
            // Summing the results and passing the sum to DoNotOptimize keeps the compiler from
            // dropping the matches as unused.
            std::uint32_t matched = 0;
            for (const auto& record : records)
                matched += Por::MatchesPattern(*record, *pattern);
            benchmark::DoNotOptimize(matched);
        }
        state.SetItemsProcessed(state.iterations() * kRecords);
    }
    BENCHMARK(BM_MatchesPattern);

    void BM_HandWrittenPredicate(benchmark::State& state)
    {
        const auto records = BuildRecords();
        for (auto _ : state)
        {
            std::uint32_t matched = 0;
            for (const auto& record : records)
                matched += HandWritten(*record);
            benchmark::DoNotOptimize(matched);
        }
        state.SetItemsProcessed(state.iterations() * kRecords);
    }
    BENCHMARK(BM_HandWrittenPredicate);

    const Common::WString kText = u"virtual machine number 4711 on host alpha in the second cluster";
    // The text contains the four segments in this order and ends with the last one, so the pattern
    // has to be followed through to its end.
    const Common::WString kLike = u"%machine%47%alpha%cluster";

    void BM_MatchesLikePattern(benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize(Por::MatchesLikePattern(kText, kLike, u'%'));
    }
    BENCHMARK(BM_MatchesLikePattern);

    // Each search starts where the previous segment ended, so segments must appear in order and
    // cannot overlap. In kText "machine" is found at 8, "47" at 23, "alpha" at 36 and "cluster" at
    // 56, which leaves position at 63, the length of the text. The break is therefore not taken
    // with these constants.
    void BM_StringFindSegments(benchmark::State& state)
    {
        const std::vector<Common::WString> segments = {u"machine", u"47", u"alpha", u"cluster"};
        for (auto _ : state)
        {
            std::size_t position = 0;
            bool found = true;
            for (const Common::WString& segment : segments)
            {
                const std::size_t at = kText.find(segment, position);
                if (at == Common::WString::npos)
                {
                    found = false;
                    break;
                }
                position = at + segment.size();
            }
            benchmark::DoNotOptimize(found);
        }
    }
    BENCHMARK(BM_StringFindSegments);

    void BM_FindUnitByTraitPath(benchmark::State& state)
    {
        const auto records = BuildRecords();
        // Two steps, each introduced by a dot: Placement on the record, then Host on the nested
        // unit. BM_FindPropertiesByHand takes the same two.
        const Common::WString path = u".Placement.Host";
        for (auto _ : state)
            for (const auto& record : records)
                benchmark::DoNotOptimize(
                    Por::Util::FindUnitByTraitPath(path, static_cast<const Por::View::Unit&>(*record)));
        state.SetItemsProcessed(state.iterations() * kRecords);
    }
    BENCHMARK(BM_FindUnitByTraitPath);

    void BM_FindPropertiesByHand(benchmark::State& state)
    {
        const auto records = BuildRecords();
        for (auto _ : state)
            for (const auto& record : records)
            {
                const Por::View::Property* placement =
                    Por::Util::FindProperty(static_cast<const Por::View::Unit&>(*record), "Placement");
                // A null placement ends the walk without a second lookup. BuildRecords gives every
                // record a Placement, so both steps are timed for each one.
                benchmark::DoNotOptimize(placement ? Por::Util::FindProperty(placement->GetUnit(), "Host") : nullptr);
            }
        state.SetItemsProcessed(state.iterations() * kRecords);
    }
    BENCHMARK(BM_FindPropertiesByHand);
}

BENCHMARK_MAIN();
