// Serialising a record of N fields (numbers, texts and a vector of texts per
// ten fields) through the unit serializer, beside building the same tree
// directly with the unit factory: the difference is the cost of the element
// stack, the registry look-ups and the pending-element decisions.
// No aim was set: the bar is today's ratio, the serializer at most 2x the
// factory at 10 and 100 fields and 1.5x at 1000.
#include "por/InMemoryUnitFactory.h"
#include "serialization/PORSerializer.h"
#include "por/ArrayAccess.h"
#include "por/UnitUtilities.h"
#include "serialization/ContainerSerializers.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

    struct Names
    {
        std::vector<std::string> fields;
        std::vector<Serialization::FieldDescriptor> descriptors;
        // Elements of every vector field; the first of them is also the value of the text fields,
        // so no text has to be made while timing.
        std::vector<Common::WString> entries;

        explicit Names(std::size_t count) : entries{u"first", u"second", u"third"}
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                fields.push_back("Field" + std::to_string(i));
                descriptors.emplace_back(fields.back().c_str());
            }
        }
    };

    // Enough for the widest record measured.
    const Names& AllNames()
    {
        // Built on the first call, which both benchmarks make before their loops. Both index it up
        // to their argument, so a run with more than 1000 fields needs a larger number here.
        static const Names names(1000);
        return names;
    }

    void ThroughSerializer(benchmark::State& state)
    {
        const std::size_t count = static_cast<std::size_t>(state.range(0));
        const Names& names = AllNames();
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        for (auto _ : state)
        {
            // Declared before the serializer, which receives it for the finished tree, so it is
            // destroyed after it.
            UnitPtr result;
            std::auto_ptr<Serialization::Serializer> serializer =
                Por::Serialization::PORSerializer::Create(factory, result);
            // Opens the element that takes in all the fields; the EndElement with the same name
            // closes it, and the result is read after that.
            serializer->BeginElement(Serialization::FieldDescriptor("Record"));
            for (std::size_t i = 0; i < count; ++i)
            {
                const Serialization::FieldDescriptor& field = names.descriptors[i];
                // Tested first, because index 9 is odd and would otherwise become a text. Ten
                // fields thus hold five numbers (0, 2, 4, 6, 8), four texts (1, 3, 5, 7) and one
                // vector (9).
                if (i % 10 == 9)
                    Serialization::SerializeVector(*serializer, field, names.entries);
                else if (i % 2 == 0)
                    serializer->WriteUInt32(field, static_cast<std::uint32_t>(i));
                else
                    serializer->WriteWideString(field, names.entries[0]);
            }
            serializer->EndElement(Serialization::FieldDescriptor("Record"));
            benchmark::DoNotOptimize(result.get());
        }
        // Counts fields, not records, so that the rates at 10, 100 and 1000 can be compared. A
        // vector counts as one field despite its three entries.
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
    }

    void ThroughFactory(benchmark::State& state)
    {
        const std::size_t count = static_cast<std::size_t>(state.range(0));
        const Names& names = AllNames();
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        for (auto _ : state)
        {
            UnitPtr record = factory.CreateComposite();
            for (std::size_t i = 0; i < count; ++i)
            {
                // The wide name is made within the timed loop, whereas the serializer is given
                // descriptors prepared in advance; the comparison includes this cost.
                const Por::PropertyName name(Common::WString(names.fields[i].begin(), names.fields[i].end()));
                UnitPtr value;
                // The same choice by index as in ThroughSerializer; the two must change together,
                // or the trees would differ.
                if (i % 10 == 9)
                {
                    // The hand-made counterpart of SerializeVector: an array marked by the trait
                    // "IsContainer" with the value "vector", followed by the three entries.
                    // Dropping the trait would spare this side one value and one trait for each
                    // vector.
                    value = factory.CreateArray();
                    UnitPtr kind = factory.CreateValue(Common::WString(u"vector"));
                    Por::Util::AddTrait(*value, "IsContainer", kind, factory);
                    for (const Common::WString& entry : names.entries)
                    {
                        UnitPtr element = factory.CreateValue(entry);
                        Por::AppendArrayElement(*value, element);
                    }
                }
                else if (i % 2 == 0)
                {
                    value = factory.CreateValue(static_cast<std::uint32_t>(i));
                }
                else
                {
                    value = factory.CreateValue(names.entries[0]);
                }
                // Reached by all three branches, so value always holds a unit when it is added to
                // the record.
                Por::Util::AddProperty(*record, name, value, factory);
            }
            benchmark::DoNotOptimize(record.get());
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
    }
}

// Both benchmarks need the same arguments, as the result is read as a ratio at each size; 1000 is
// the most that AllNames covers.
BENCHMARK(ThroughSerializer)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(ThroughFactory)->Arg(10)->Arg(100)->Arg(1000);

BENCHMARK_MAIN();
