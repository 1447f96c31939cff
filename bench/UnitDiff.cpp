// Diff and apply of a wide composite (1000 numbered properties, numbers and
// texts by turns) with 1% of its properties changed, beside the same document
// in JSON: its RFC 6902 diff and patch, and the RFC 7386 merge patch holding
// the ten changed members.
#include "por/InMemoryUnitFactory.h"
#include "por/TypeMismatchVisitors.h"
#include "por/UnitCopy.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitMerge.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

    const std::uint32_t kWidth = 1000;
    // Changes the properties 0, 100, up to 900: ten of the 1000.
    const std::uint32_t kChangeEvery = 100;

    std::string NameOf(std::uint32_t i)
    {
        // Four padded digits make six bytes with the terminator: 7 becomes "p0007". The padding
        // also makes alphabetical order, in which nlohmann::json keeps its members, equal to
        // numeric order.
        char text[8];
        std::snprintf(text, sizeof text, "p%04u", static_cast<unsigned>(i));
        return text;
    }

    // The condition takes in both tests before the ?: applies. With changed set, 300 gives 301 and
    // 301 stays 301, so two neighbours may share a value. The changed indexes are all even, hence
    // numbers: a change alters a value but never its type.
    std::uint32_t ValueOf(std::uint32_t i, bool changed) { return changed && i % kChangeEvery == 0 ? i + 1 : i; }

    class CompositeFiller : public Por::Construction::CompositeVisitor
    {
    public:
        using Por::Construction::CompositeVisitor::Visit;
        CompositeFiller(Por::Construction::UnitFactory& factory, bool changed) : m_factory(factory), m_changed(changed)
        {
        }
        // Adds the properties in ascending order of their names. Overriding this one overload
        // would hide the inherited ones, which the using declaration above keeps visible.
        void Visit(Por::Construction::CompositeValue& composite) override
        {
            for (std::uint32_t i = 0; i < kWidth; ++i)
            {
                const std::string name = NameOf(i);
                const std::uint32_t value = ValueOf(i, m_changed);
                const Por::PropertyName propertyName(Common::WString(name.begin(), name.end()));
                // Odd indexes become texts and even ones numbers, so 3 is stored as "text 3" and 4
                // as 4. BuildJson must keep the same rule, or the two sides would no longer
                // compare like with like.
                if (i % 2)
                {
                    const std::string text = "text " + std::to_string(value);
                    composite.Add(m_factory.CreateProperty(
                        propertyName, m_factory.CreateValue(Common::WString(text.begin(), text.end()))));
                }
                else
                {
                    composite.Add(m_factory.CreateProperty(propertyName, m_factory.CreateValue(value)));
                }
            }
        }

    private:
        Por::Construction::UnitFactory& m_factory;
        bool m_changed;
    };

    UnitPtr BuildUnit(bool changed)
    {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        UnitPtr unit(factory.CreateComposite());
        CompositeFiller filler(factory, changed);
        // Accept hands the new, empty composite to the filler's Visit, which adds the properties
        // in place.
        unit->Accept(filler);
        return unit;
    }

    // Draws on NameOf and ValueOf as the unit does, so both documents hold the same names and
    // values and differ in the same ten places.
    nlohmann::json BuildJson(bool changed)
    {
        nlohmann::json document = nlohmann::json::object();
        for (std::uint32_t i = 0; i < kWidth; ++i)
        {
            const std::uint32_t value = ValueOf(i, changed);
            if (i % 2)
                document[NameOf(i)] = "text " + std::to_string(value);
            else
                document[NameOf(i)] = value;
        }
        return document;
    }

    nlohmann::json BuildMergePatch()
    {
        const nlohmann::json after = BuildJson(true);
        nlohmann::json patch = nlohmann::json::object();
        // Steps over exactly the indexes that ValueOf changes, from p0000 to p0900, and takes
        // their new values from the changed document. A merge patch leaves unnamed members as they
        // are, so these ten suffice.
        for (std::uint32_t i = 0; i < kWidth; i += kChangeEvery)
            patch[NameOf(i)] = after[NameOf(i)];
        return patch;
    }

    void UnitMakePackedDiff(benchmark::State& state)
    {
        const UnitPtr before = BuildUnit(false);
        const UnitPtr after = BuildUnit(true);
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        // The diff is a temporary that is released at the end of the statement, so the time
        // includes freeing it. Both inputs were built before the loop.
        for (auto _ : state)
            benchmark::DoNotOptimize(Por::Util::MakePackedDiff(*before, *after, factory).get());
    }
    BENCHMARK(UnitMakePackedDiff);

    void JsonDiff(benchmark::State& state)
    {
        const nlohmann::json before = BuildJson(false);
        // Same keys and same types on both sides, so the patch comes down to ten replace
        // operations; finding them still means comparing all 1000 members.
        const nlohmann::json after = BuildJson(true);
        for (auto _ : state)
            benchmark::DoNotOptimize(nlohmann::json::diff(before, after));
    }
    BENCHMARK(JsonDiff);

    void UnitApplyDiff(benchmark::State& state)
    {
        const UnitPtr before = BuildUnit(false);
        const UnitPtr after = BuildUnit(true);
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        // Computed once, outside the loop, so that applying it is all that is timed. The passes
        // share one unchanged source, because the result is a new unit.
        const UnitPtr diff = Por::Util::MakePackedDiff(*before, *after, factory);
        for (auto _ : state)
            benchmark::DoNotOptimize(Por::Util::ApplyDiff(*before, *diff, factory).get());
    }
    BENCHMARK(UnitApplyDiff);

    void JsonPatch(benchmark::State& state)
    {
        const nlohmann::json before = BuildJson(false);
        const nlohmann::json patch = nlohmann::json::diff(before, BuildJson(true));
        // patch() works on a copy and returns it, so before stays as it was and each pass does the
        // full work.
        for (auto _ : state)
            benchmark::DoNotOptimize(before.patch(patch));
    }
    BENCHMARK(JsonPatch);

    // The merge patch changes its target in place; the copy it needs is the
    // counterpart of the new unit that ApplyDiff builds.
    void JsonMergePatch(benchmark::State& state)
    {
        const nlohmann::json before = BuildJson(false);
        const nlohmann::json patch = BuildMergePatch();
        for (auto _ : state)
        {
            // A fresh copy for each pass: merging into the same target again would, from the
            // second pass on, write values that are already there.
            nlohmann::json target = before;
            target.merge_patch(patch);
            benchmark::DoNotOptimize(target);
        }
    }
    BENCHMARK(JsonMergePatch);

    // The floor of any apply that returns a new document.
    void JsonCopy(benchmark::State& state)
    {
        const nlohmann::json before = BuildJson(false);
        for (auto _ : state)
        {
            // The same copy that JsonMergePatch makes, so subtracting this time leaves the cost of
            // the merge itself.
            nlohmann::json copy = before;
            benchmark::DoNotOptimize(copy);
        }
    }
    BENCHMARK(JsonCopy);

    // The floor of ApplyDiff: the deep copy of the unit.
    void UnitCopy(benchmark::State& state)
    {
        const UnitPtr before = BuildUnit(false);
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        // The copy is freed within the statement, as in UnitApplyDiff, so the two times can be set
        // against each other.
        for (auto _ : state)
            benchmark::DoNotOptimize(Por::Util::CopyUnit(*before, factory).get());
    }
    BENCHMARK(UnitCopy);
}

BENCHMARK_MAIN();
