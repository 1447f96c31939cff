// InstanceFilter::Matches over 10k managed instances with six conditions on
// one parameter (one of six hypervisor kinds), beside a hand-written loop
// over the same records that looks the name up and compares the values.
// No aim was set: the bar is today's ratio, at most 1.15x the hand-written
// loop.
#include "cluster/InstanceQuery.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
    // The size sets the run time and also the item count that the rates are divided by, so results
    // from different sizes don't compare directly.
    const std::size_t kInstances = 10000;

    // The order matters: the first kWanted entries are the kinds searched for, the rest are the
    // ones to reject.
    const Common::WString kKinds[] = {u"vmwesx", u"mshyperv", u"vmww", u"vmwgsx", u"vmwvs", u"msvs", u"msvpc",
        u"parallelsw", u"xen", u"kvm", u"rhev"};
    // With six of eleven kinds wanted, about 6/11 of the instances match. In the hand-written loop
    // a "vmwesx" is found at the first comparison, while a "kvm" costs all six.
    const std::size_t kWanted = 6;

    const std::vector<InstanceManagement::Instance>& Instances()
    {
        // Built on the first call and then shared, so both benchmarks read identical records. Each
        // calls Instances() before its timed loop, which keeps the building out of the
        // measurement.
        static const std::vector<InstanceManagement::Instance> instances = [] {
            std::vector<InstanceManagement::Instance> made;
            std::uint32_t state = 20261229;
            for (std::size_t index = 0; index < kInstances; ++index)
            {
                // Unsigned arithmetic wraps modulo 2^32, and the fixed seed makes each run produce
                // the same records.
                state = state * 1103515245U + 12345U;
                InstanceManagement::Instance instance;
                instance.ID.Data1 = state;
                instance.Type = 1;
                instance.Parameters.insert({u"FullName", u"machine-" + Common::WString(1, u'a' + index % 26)});
                instance.Parameters.insert({u"Host", u"host.example.test"});
                instance.Parameters.insert({u"Os", u"linux"});
                // The shift drops the lowest bits, which repeat with very short periods in a
                // generator of this form. The 11 is the length of kKinds and has to change with
                // it, or some kinds are left out or the index runs past the end.
                instance.Parameters.insert({u"Type", kKinds[(state >> 8) % 11]});
                instance.Parameters.insert({u"Uri", u"vm://host.example.test/machine"});
                instance.Parameters.insert({u"Version", u"7.0"});
                made.push_back(instance);
            }
            return made;
        }();
        return instances;
    }

    void FilterMatches(benchmark::State& state)
    {
        InstanceManagement::InstanceQuery query;
        InstanceManagement::ParameterConditionList conditions;
        for (std::size_t kind = 0; kind < kWanted; ++kind)
            conditions.push_back({u"Type", optional_type<Common::WString>(kKinds[kind])});
        query.ParameterConditions = optional_type<InstanceManagement::ParameterConditionList>(conditions);
        // Constructed once outside the timed loop, so only the calls to Matches are measured.
        const InstanceManagement::InstanceFilter filter(query);
        const auto& instances = Instances();
        for (auto _ : state)
        {
            std::size_t matched = 0;
            for (const auto& instance : instances)
                matched += filter.Matches(instance) ? 1 : 0;
            // Makes the count observable; otherwise the compiler could drop the loop that produced
            // it.
            benchmark::DoNotOptimize(matched);
        }
        state.SetItemsProcessed(state.iterations() * instances.size());
    }

    void HandWrittenLoop(benchmark::State& state)
    {
        // The same six values in the same order as the conditions in FilterMatches. They and the
        // name are built ahead, so no string is constructed per instance.
        const std::vector<Common::WString> wanted(kKinds, kKinds + kWanted);
        const Common::WString name = u"Type";
        const auto& instances = Instances();
        for (auto _ : state)
        {
            std::size_t matched = 0;
            for (const auto& instance : instances)
            {
                const auto entries = instance.Parameters.equal_range(name);
                bool found = false;
                // The break below leaves only the loop over the values; the test of found is what
                // ends this one. An instance without the parameter gives an empty range and counts
                // as no match.
                for (auto entry = entries.first; entry != entries.second && !found; ++entry)
                {
                    for (const Common::WString& value : wanted)
                    {
                        if (entry->second == value)
                        {
                            found = true;
                            break;
                        }
                    }
                }
                matched += found ? 1 : 0;
            }
            benchmark::DoNotOptimize(matched);
        }
        state.SetItemsProcessed(state.iterations() * instances.size());
    }
}

BENCHMARK(FilterMatches);
BENCHMARK(HandWrittenLoop);

BENCHMARK_MAIN();
