// Building, deep-copying, comparing for equality and ordering units of two
// shapes, beside a JSON document of the same shape: a wide composite of 1000
// numbered properties, and a deep tree of 10000 units (1000 nested arrays,
// each with nine numbers beside the next level). The deep ordering compares
// trees that differ in their innermost number: the JSON order compares equal
// nested arrays twice per level, which grows as 2^depth. The wide composite
// is also compared with a trait on every property unit, beside JSON whose
// property values are objects of the number and the trait.
#include "por/InMemoryUnitFactory.h"
#include "por/TypeMismatchVisitors.h"
#include "por/UnitCopy.h"
#include "por/ops/UnitEquality.h"
#include "por/ops/UnitOrdering.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // Copying or assigning an auto_ptr moves the unit and leaves the source null. The builders
    // below hand their units on this way, so a pointer must not be read again after it has been
    // passed by value.
    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

    const std::uint32_t kWidth = 1000;
    const std::uint32_t kDepth = 1000;
    // Nine numbers and the array itself make ten units per level, so 1000 levels give 9000 + 1000
    // = 10000 units.
    const std::uint32_t kLeavesPerLevel = 9;

    // The names run from p0000 to p0999 and are made on the first call; later calls return the
    // same vector, so the timed builds do not pay for formatting again. The zero padding makes
    // text order equal numeric order, so a JSON object that sorts its keys keeps the properties in
    // the order they were added.
    const std::vector<std::string>& NarrowNames()
    {
        static const std::vector<std::string> names = [] {
            std::vector<std::string> result;
            for (std::uint32_t i = 0; i < kWidth; ++i)
            {
                // Eight bytes hold "p", up to six digits and the terminator, so a width up to
                // 1000000 still fits; beyond that snprintf would cut the name and make duplicates.
                char text[8];
                std::snprintf(text, sizeof text, "p%04u", static_cast<unsigned>(i));
                result.push_back(text);
            }
            return result;
        }();
        return names;
    }

    const std::vector<Por::PropertyName>& UnitNames()
    {
        // Each name is widened char by char, which is right only while the names stay ASCII. Like
        // the narrow names, they are converted once and then shared.
        static const std::vector<Por::PropertyName> names = [] {
            std::vector<Por::PropertyName> result;
            for (const std::string& name : NarrowNames())
                result.push_back(Por::PropertyName(Common::WString(name.begin(), name.end())));
            return result;
        }();
        return names;
    }

    const Por::PropertyName kTraitName("Kind");
    // Trait values cycle through 0 to 6: property 10 gets 10 % 7 = 3. The JSON builder uses the
    // same formula, so both sides carry the same data.
    const std::uint32_t kKinds = 7;

    // With `traited`, every property unit carries the trait "Kind".
    class CompositeAdder : public Por::Construction::CompositeVisitor
    {
    public:
        using Por::Construction::CompositeVisitor::Visit;
        CompositeAdder(Por::Construction::UnitFactory& factory, bool traited) : m_factory(factory), m_traited(traited)
        {
        }
        // Runs when the composite unit accepts this visitor, which is how the builder gets from a
        // plain Unit to the interface that can add properties.
        void Visit(Por::Construction::CompositeValue& composite) override
        {
            const std::vector<Por::PropertyName>& names = UnitNames();
            for (std::uint32_t i = 0; i < kWidth; ++i)
            {
                UnitPtr value(m_factory.CreateValue(i));
                // The trait is attached to the value unit, and before the value is passed to
                // CreateProperty, because an auto_ptr passed by value is null afterwards.
                if (m_traited)
                    value->GetTraits().Add(m_factory.CreateTrait(kTraitName, m_factory.CreateValue(i % kKinds)));
                composite.Add(m_factory.CreateProperty(names[i], value));
            }
        }

    private:
        Por::Construction::UnitFactory& m_factory;
        bool m_traited;
    };

    // The adder lives on the stack only for the one Accept call, and the filled composite is then
    // returned to the caller, who owns it.
    UnitPtr BuildWideUnit(bool traited)
    {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        UnitPtr unit(factory.CreateComposite());
        CompositeAdder adder(factory, traited);
        unit->Accept(adder);
        return unit;
    }

    // The benchmark templates take a pointer to a function without parameters, so each variant
    // needs its own such wrapper. The overload without arguments is the one picked when the name
    // is used as a template argument.
    UnitPtr BuildWideUnit() { return BuildWideUnit(false); }
    UnitPtr BuildTraitedWideUnit() { return BuildWideUnit(true); }

    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array. Property p0010 thus holds an object with "value" 10 and the trait name 3.
    nlohmann::json BuildTraitedWideJson()
    {
        nlohmann::json document = nlohmann::json::object();
        const std::vector<std::string>& names = NarrowNames();
        for (std::uint32_t i = 0; i < kWidth; ++i)
            document[names[i]] = nlohmann::json{{"value", i}, {kTraitName.GetText(), i % kKinds}};
        return document;
    }

    nlohmann::json BuildWideJson()
    {
        nlohmann::json document = nlohmann::json::object();
        const std::vector<std::string>& names = NarrowNames();
        for (std::uint32_t i = 0; i < kWidth; ++i)
            document[names[i]] = i;
        return document;
    }

    // Fills one array of the deep tree: first the numbers, then the level below as the last
    // element. A comparison that goes from front to back therefore meets nine equal numbers before
    // it has to go one level deeper.
    class LevelFiller : public Por::Construction::ArrayVisitor
    {
    public:
        using Por::Construction::ArrayVisitor::Visit;
        LevelFiller(Por::Construction::UnitFactory& factory, UnitPtr& inner, std::uint32_t offset)
            : m_factory(factory), m_inner(inner), m_offset(offset)
        {
        }
        void Visit(Por::Construction::ArrayValue& array) override
        {
            for (std::uint32_t i = 0; i < kLeavesPerLevel; ++i)
                array.PushBack(m_factory.CreateValue(i + m_offset));
            // The innermost level has nothing to nest and gets nine elements; the other levels get
            // ten.
            if (m_inner.get())
                array.PushBack(m_inner);
        }

    private:
        Por::Construction::UnitFactory& m_factory;
        // A reference to the caller's pointer, not a copy: constructing a copy would already take
        // the unit away from the caller. The filler must not outlive that pointer.
        UnitPtr& m_inner;
        std::uint32_t m_offset;
    };

    // `innermost` is added to the numbers of the innermost level.
    UnitPtr BuildDeepUnit(std::uint32_t innermost)
    {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        UnitPtr inner;
        // The tree grows from the inside out, so level 0 is the innermost array and building needs
        // no recursion however large kDepth is.
        for (std::uint32_t level = 0; level < kDepth; ++level)
        {
            UnitPtr array(factory.CreateArray());
            // Only level 0 gets the offset. With innermost = 1 its numbers are 1 to 9 instead of 0
            // to 8, and the other levels stay identical.
            LevelFiller filler(factory, inner, level == 0 ? innermost : 0);
            array->Accept(filler);
            // Hands the finished array over as the content of the next level. This has to follow
            // Accept, since the filler reads the previous level through the same variable.
            inner = array;
        }
        return inner;
    }

    UnitPtr BuildDeepUnit() { return BuildDeepUnit(0); }
    UnitPtr BuildDeeperLastUnit() { return BuildDeepUnit(1); }

    nlohmann::json BuildDeepJson(std::uint32_t innermost)
    {
        nlohmann::json inner;
        for (std::uint32_t level = 0; level < kDepth; ++level)
        {
            nlohmann::json array = nlohmann::json::array();
            for (std::uint32_t i = 0; i < kLeavesPerLevel; ++i)
                array.push_back(i + (level == 0 ? innermost : 0));
            // A default-constructed json is null, so without this test the innermost array would
            // get a null as its tenth element. The move matters too: a copy would duplicate the
            // whole inner tree at each level and make the build quadratic in depth.
            if (level > 0)
                array.push_back(std::move(inner));
            inner = std::move(array);
        }
        return inner;
    }

    nlohmann::json BuildDeepJson() { return BuildDeepJson(0); }
    nlohmann::json BuildDeeperLastJson() { return BuildDeepJson(1); }

    // The unit is destroyed at the end of each pass, so the measured time covers building and
    // freeing. The JSON counterpart does the same.
    template <UnitPtr (*Build)()>
    void UnitsBuild(benchmark::State& state)
    {
        for (auto _ : state)
        {
            UnitPtr unit(Build());
            benchmark::DoNotOptimize(unit.get());
        }
    }

    template <nlohmann::json (*Build)()>
    void JsonBuild(benchmark::State& state)
    {
        for (auto _ : state)
        {
            nlohmann::json document(Build());
            benchmark::DoNotOptimize(document);
        }
    }

    template <UnitPtr (*Build)()>
    void UnitsCopy(benchmark::State& state)
    {
        // Built once before the loop, so only the copy and its destruction are timed.
        const UnitPtr source(Build());
        for (auto _ : state)
        {
            UnitPtr copy(Por::Util::CopyUnit(*source, Por::Construction::GetDefaultUnitFactory()));
            benchmark::DoNotOptimize(copy.get());
        }
    }

    template <nlohmann::json (*Build)()>
    void JsonCopy(benchmark::State& state)
    {
        const nlohmann::json source(Build());
        for (auto _ : state)
        {
            // Parentheses are needed here: with braces, nlohmann::json may treat the source as an
            // initializer list and wrap it in a one-element array.
            nlohmann::json copy(source);
            benchmark::DoNotOptimize(copy);
        }
    }

    // Both sides come from separate calls of the same builder, so they are equal in content but
    // distinct objects. With equal content there is no early difference at which a comparison
    // could stop.
    template <UnitPtr (*Build)()>
    void UnitsEqual(benchmark::State& state)
    {
        const UnitPtr left(Build());
        const UnitPtr right(Build());
        for (auto _ : state)
            benchmark::DoNotOptimize(Por::Util::UnitsEqual(*left, *right));
    }

    template <nlohmann::json (*Build)()>
    void JsonEqual(benchmark::State& state)
    {
        const nlohmann::json left(Build());
        const nlohmann::json right(Build());
        for (auto _ : state)
            benchmark::DoNotOptimize(left == right);
    }

    // Takes two builders so that the sides may differ. The wide case passes the same one twice and
    // compares equal content; the deep case passes trees that differ only at the innermost level.
    template <UnitPtr (*Build)(), UnitPtr (*BuildRight)()>
    void UnitsCompare(benchmark::State& state)
    {
        const UnitPtr left(Build());
        const UnitPtr right(BuildRight());
        for (auto _ : state)
            benchmark::DoNotOptimize(Por::Util::CompareUnits(*left, *right));
    }

    template <nlohmann::json (*Build)(), nlohmann::json (*BuildRight)()>
    void JsonCompare(benchmark::State& state)
    {
        const nlohmann::json left(Build());
        const nlohmann::json right(BuildRight());
        for (auto _ : state)
            benchmark::DoNotOptimize(left < right);
    }
}

BENCHMARK(UnitsBuild<BuildWideUnit>)->Name("Wide/Build/Units");
BENCHMARK(JsonBuild<BuildWideJson>)->Name("Wide/Build/Json");
// Aim: the wide copy at most 1.2 times the JSON copy.
BENCHMARK(UnitsCopy<BuildWideUnit>)->Name("Wide/Copy/Units");
BENCHMARK(JsonCopy<BuildWideJson>)->Name("Wide/Copy/Json");
BENCHMARK(UnitsEqual<BuildWideUnit>)->Name("Wide/Equal/Units");
BENCHMARK(JsonEqual<BuildWideJson>)->Name("Wide/Equal/Json");
// The same equality templates with the traited builders; set against Wide/Equal, the extra time is
// the cost of the traits.
BENCHMARK(UnitsEqual<BuildTraitedWideUnit>)->Name("Wide/EqualTraits/Units");
BENCHMARK(JsonEqual<BuildTraitedWideJson>)->Name("Wide/EqualTraits/Json");
BENCHMARK(UnitsCompare<BuildWideUnit, BuildWideUnit>)->Name("Wide/Compare/Units");
BENCHMARK(JsonCompare<BuildWideJson, BuildWideJson>)->Name("Wide/Compare/Json");
// Aim: the deep build at most 1.1 times the JSON build.
BENCHMARK(UnitsBuild<BuildDeepUnit>)->Name("Deep/Build/Units");
BENCHMARK(JsonBuild<BuildDeepJson>)->Name("Deep/Build/Json");
// Aim: the deep copy at most 1.5 times the JSON copy.
BENCHMARK(UnitsCopy<BuildDeepUnit>)->Name("Deep/Copy/Units");
BENCHMARK(JsonCopy<BuildDeepJson>)->Name("Deep/Copy/Json");
BENCHMARK(UnitsEqual<BuildDeepUnit>)->Name("Deep/Equal/Units");
BENCHMARK(JsonEqual<BuildDeepJson>)->Name("Deep/Equal/Json");
// The left innermost array starts with 0 and the right one with 1, so the first difference lies
// below 999 levels of equal numbers.
BENCHMARK(UnitsCompare<BuildDeepUnit, BuildDeeperLastUnit>)->Name("Deep/Compare/Units");
BENCHMARK(JsonCompare<BuildDeepJson, BuildDeeperLastJson>)->Name("Deep/Compare/Json");

BENCHMARK_MAIN();
