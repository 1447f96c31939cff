// Human path matching: Match of one path element against a level of 1000
// item names, case-sensitive and not, beside ICU's u_strCaseCompare on the
// same pairs; and splitting a path into its elements beside
// boost::algorithm::split.
// No aim was set: the bar is today's ratio, case-insensitive Match at most
// 1.65x ICU's compare, the split at most 0.75x boost's.
#include "human/PathElementsMatcher.h"

#include <benchmark/benchmark.h>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
    const std::size_t kLevel = 1000;

    Common::WString Wide(const std::string& text) { return Common::WString(text.begin(), text.end()); }

    std::vector<Common::WString> Level()
    {
        std::vector<Common::WString> names;
        for (std::size_t i = 0; i < kLevel; ++i)
        {
            char text[32];
            std::snprintf(text, sizeof text, "Machine-%04u.Domain", static_cast<unsigned>(i));
            names.push_back(Wide(text));
        }
        return names;
    }

    // The matcher stands on its second element, so each call compares that
    // element alone; no name of the level matches it.
    void MatchLevel(benchmark::State& state, bool caseSensitive)
    {
        const std::vector<Common::WString> names = Level();
        const std::auto_ptr<Qarn::Human::PathElementsMatcher> matcher =
            Qarn::Human::CreatePathElementsMatcher(u"host/MACHINE-9999.DOMAIN/disk");
        matcher->Match(u"host", true);
        for (auto _ : state)
            for (const Common::WString& name : names)
                benchmark::DoNotOptimize(matcher->Match(name, caseSensitive));
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLevel));
    }

    void BM_MatchCaseInsensitive(benchmark::State& state) { MatchLevel(state, false); }
    BENCHMARK(BM_MatchCaseInsensitive);

    void BM_MatchCaseSensitive(benchmark::State& state) { MatchLevel(state, true); }
    BENCHMARK(BM_MatchCaseSensitive);

    // Before the first match the whole path text is compared too.
    void BM_MatchFirstElementCaseInsensitive(benchmark::State& state)
    {
        const std::vector<Common::WString> names = Level();
        const std::auto_ptr<Qarn::Human::PathElementsMatcher> matcher =
            Qarn::Human::CreatePathElementsMatcher(u"MACHINE-9999.DOMAIN/disk");
        for (auto _ : state)
            for (const Common::WString& name : names)
                benchmark::DoNotOptimize(matcher->Match(name, false));
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLevel));
    }
    BENCHMARK(BM_MatchFirstElementCaseInsensitive);

    void BM_IcuCaseCompare(benchmark::State& state)
    {
        const std::vector<Common::WString> names = Level();
        const Common::WString element = u"MACHINE-9999.DOMAIN";
        for (auto _ : state)
            for (const Common::WString& name : names)
            {
                UErrorCode status = U_ZERO_ERROR;
                benchmark::DoNotOptimize(u_strCaseCompare(element.data(), static_cast<int32_t>(element.size()),
                    name.data(), static_cast<int32_t>(name.size()), U_FOLD_CASE_DEFAULT, &status));
            }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLevel));
    }
    BENCHMARK(BM_IcuCaseCompare);

    const Common::WString kPath = u"/datacenter\\cluster-01//hosts/host-17.example/vm-0042///disk 1/";

    void BM_SplitPathText(benchmark::State& state)
    {
        for (auto _ : state)
        {
            std::vector<Common::WString> elements;
            Qarn::Human::SplitPathText(kPath, elements);
            benchmark::DoNotOptimize(elements.data());
        }
    }
    BENCHMARK(BM_SplitPathText);

    void BM_BoostSplit(benchmark::State& state)
    {
        for (auto _ : state)
        {
            std::vector<Common::WString> pieces;
            boost::algorithm::split(pieces, kPath, boost::algorithm::is_any_of(u"/\\"));
            std::vector<Common::WString> elements;
            for (Common::WString& piece : pieces)
                if (!piece.empty())
                    elements.push_back(std::move(piece));
            benchmark::DoNotOptimize(elements.data());
        }
    }
    BENCHMARK(BM_BoostSplit);
}

BENCHMARK_MAIN();
