// Parsing and composing item-like URIs, beside the peer library doing the
// same on the same texts, each side composing into a new string of its own.
// The URI value takes one process-wide lock per parse, which the
// eight-thread runs show.
// No aim was set: the bar is today's ratio, parsing and composing at most
// 15x the peer on one thread (125x on eight, where the lock serialises),
// the long authority at most 43x; BuildItemUri has no peer.
#include "uri/Uri.h"

#include <benchmark/benchmark.h>
#include <uriparser/Uri.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
    // RFC 3986 texts, which the peer reads: local paths in their "file:"
    // form. Both sides read these same texts.
    const char* const kCorpus[] = {
        "http://admin@vmhost01.example.com:8080/api/machines/42?type=hv#disks",
        "file:/var/lib/images/disk%201.img",
        "file:/var/lib/images/disk%202.img",
        "file:///C:/VMs/Machine%201/disk0.vhdx",
        "file://storage01/vmshare/machine/disk1.vhdx",
        "file://storage02/vmshare/machine/disk2.vhdx",
        "vm:4c4c4544-0042-3510-8058-b4c04f4e4d31?type%3dhv",
        "https://user@h/a%20b/%41%42%43?x=%3d%26#f",
    };
    const std::size_t kCorpusSize = sizeof kCorpus / sizeof kCorpus[0];

    // The module's side takes its texts in UTF-16, converted once beforehand.
    const std::vector<Common::WString>& WideCorpus()
    {
        static const std::vector<Common::WString> corpus = [] {
            std::vector<Common::WString> wide;
            for (const char* text : kCorpus)
                wide.push_back(Common::WString(text, text + std::strlen(text)));
            return wide;
        }();
        return corpus;
    }

    void ParseAndCompose(benchmark::State& state)
    {
        const std::vector<Common::WString>& corpus = WideCorpus();
        std::size_t next = 0;
        for (auto _ : state)
        {
            Uri uri(corpus[next]);
            benchmark::DoNotOptimize(uri.ToString());
            next = (next + 1) % kCorpusSize;
        }
        state.SetItemsProcessed(state.iterations());
    }

    void PeerParseAndCompose(benchmark::State& state)
    {
        std::size_t next = 0;
        for (auto _ : state)
        {
            UriUriA uri;
            const char* error = nullptr;
            if (uriParseSingleUriA(&uri, kCorpus[next], &error) != URI_SUCCESS)
            {
                state.SkipWithError("the peer rejected a sample");
                break;
            }
            // A new string of the composed length, as the module's ToString returns.
            int required = 0;
            int written = 0;
            std::string text;
            if (uriToStringCharsRequiredA(&uri, &required) == URI_SUCCESS)
            {
                text.resize(static_cast<std::size_t>(required) + 1);
                uriToStringA(&text[0], &uri, required + 1, &written);
                text.resize(written > 0 ? static_cast<std::size_t>(written) - 1 : 0);
            }
            uriFreeUriMembersA(&uri);
            if (text.empty())
            {
                state.SkipWithError("the peer composed nothing");
                break;
            }
            benchmark::DoNotOptimize(text.data());
            next = (next + 1) % kCorpusSize;
        }
        state.SetItemsProcessed(state.iterations());
    }

    // What the providers do for each item: an encoded id read as a path,
    // scheme and query set, then composed, which parses a second time.
    void BuildItemUri(benchmark::State& state)
    {
        const Common::WString id = u"4c4c4544-0042-3510-8058-b4c04f4e4d31";
        for (auto _ : state)
        {
            Uri uri(Uri::Encode(id, 0));
            uri.SetScheme(u"vm");
            uri.SetQuery(u"type=hv");
            benchmark::DoNotOptimize(uri.ToString());
        }
        state.SetItemsProcessed(state.iterations());
    }

    // One long authority, "vm://" and n units of host and "/x": every parse
    // runs under the process-wide lock, so its time per unit must stay flat
    // as n grows. The counter is the time per unit.
    std::string LongAuthority(std::size_t units) { return "vm://" + std::string(units, 'a') + "/x"; }

    void ParseLongAuthority(benchmark::State& state)
    {
        const std::size_t units = static_cast<std::size_t>(state.range(0));
        const std::string utf8 = LongAuthority(units);
        const Common::WString text(utf8.begin(), utf8.end());
        for (auto _ : state)
        {
            Uri uri(text);
            benchmark::DoNotOptimize(uri);
        }
        state.counters["per unit"] = benchmark::Counter(
            static_cast<double>(units), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    void PeerParseLongAuthority(benchmark::State& state)
    {
        const std::size_t units = static_cast<std::size_t>(state.range(0));
        const std::string text = LongAuthority(units);
        for (auto _ : state)
        {
            UriUriA uri;
            const char* error = nullptr;
            if (uriParseSingleUriA(&uri, text.c_str(), &error) != URI_SUCCESS)
            {
                state.SkipWithError("the peer rejected the text");
                break;
            }
            uriFreeUriMembersA(&uri);
        }
        state.counters["per unit"] = benchmark::Counter(
            static_cast<double>(units), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    // The UTF-16 to UTF-8 and back conversions that the peer does not pay.
    void TextConversion(benchmark::State& state)
    {
        std::size_t next = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(Uri::WidenText(Uri::NarrowText(WideCorpus()[next])));
            next = (next + 1) % kCorpusSize;
        }
        state.SetItemsProcessed(state.iterations());
    }
}

BENCHMARK(ParseAndCompose)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(PeerParseAndCompose)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BuildItemUri)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(TextConversion)->Threads(1);
BENCHMARK(ParseLongAuthority)->Arg(1 << 20)->Arg(5 << 20)->Arg(10 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerParseLongAuthority)
    ->Arg(1 << 20)
    ->Arg(5 << 20)
    ->Arg(10 << 20)
    ->Arg(20 << 20)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
