// UTF-8 <-> UTF-16 conversion against ICU's u_strFromUTF8 and u_strToUTF8.
// Both sides produce a string object the caller can keep: ours fills the
// caller's string, ICU writes into a reused buffer sized for the worst case.
// Aim: at most ICU's time in both directions for every kind of text.
#include "common/Text.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <string>

namespace
{
    // The values travel as integer benchmark arguments and are cast back from state.range(0), so
    // an argument outside these three would fall through to the mixed text.
    enum TextKind
    {
        kAscii,
        kCyrillic,
        kMixed
    };

    // A lower bound, not the exact length: whole pieces are appended until it is reached. The
    // ASCII piece has 56 units, so that text ends up at 74 * 56 = 4144.
    const std::size_t kUnits = 4096;

    Common::WString MakeText(TextKind kind)
    {
        const Common::WString ascii = u"The quick brown fox jumps over the lazy dog 0123456789. ";
        const Common::WString cyrillic = u"Съешь же ещё этих мягких французских булок, да выпей чаю. ";
        const Common::WString mixed = u"Диск C: 42 GiB свободно \u2014 vm-01 \xD83D\xDE00 ok; ";
        const Common::WString& piece = kind == kAscii ? ascii : kind == kCyrillic ? cyrillic : mixed;
        Common::WString text;
        // Appending whole pieces also keeps the surrogate pair in the mixed text from being cut in
        // half at the end.
        while (text.size() < kUnits)
            text += piece;
        return text;
    }

    // Both benchmarks that read UTF-8 take their input from here, so they convert identical bytes.
    std::string MakeUtf8(TextKind kind)
    {
        const Common::WString text = MakeText(kind);
        std::string utf8;
        Common::Utf16ToUtf8(utf8, text.data(), static_cast<std::uint32_t>(text.size()));
        return utf8;
    }

    void OurToUtf8(benchmark::State& state)
    {
        const Common::WString text = MakeText(static_cast<TextKind>(state.range(0)));
        // Declared outside the loop so that its storage can be reused from one pass to the next,
        // as the ICU buffer is.
        std::string out;
        for (auto _ : state)
        {
            Common::Utf16ToUtf8(out, text.data(), static_cast<std::uint32_t>(text.size()));
            benchmark::DoNotOptimize(out.data());
        }
        // Items are UTF-16 units of the input, counted alike on both sides, so the rates can be
        // compared directly.
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    }

    void IcuToUtf8(benchmark::State& state)
    {
        const Common::WString text = MakeText(static_cast<TextKind>(state.range(0)));
        // Three bytes per unit is the worst case: a single unit needs at most three, and a
        // surrogate pair needs four for its two units.
        std::string out(text.size() * 3, '\0');
        for (auto _ : state)
        {
            int32_t length = 0;
            // Reset for each call, because ICU functions return at once when the status they are
            // given already holds a failure.
            UErrorCode status = U_ZERO_ERROR;
            u_strToUTF8(&out[0], static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
            benchmark::DoNotOptimize(out.data());
            benchmark::DoNotOptimize(length);
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    }

    void OurFromUtf8(benchmark::State& state)
    {
        const std::string bytes = MakeUtf8(static_cast<TextKind>(state.range(0)));
        Common::WString out;
        for (auto _ : state)
        {
            Common::Utf8ToUtf16(out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            benchmark::DoNotOptimize(out.data());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    }

    void IcuFromUtf8(benchmark::State& state)
    {
        const std::string bytes = MakeUtf8(static_cast<TextKind>(state.range(0)));
        // One unit per byte is enough: sequences of one to three bytes give one unit, and a
        // four-byte sequence gives two.
        Common::WString out(bytes.size(), 0);
        for (auto _ : state)
        {
            int32_t length = 0;
            UErrorCode status = U_ZERO_ERROR;
            u_strFromUTF8(&out[0], static_cast<int32_t>(out.size()), &length, bytes.data(),
                static_cast<int32_t>(bytes.size()), &status);
            benchmark::DoNotOptimize(out.data());
            benchmark::DoNotOptimize(length);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    }
}

// Argument: 0 ASCII, 1 Cyrillic, 2 mixed (Cyrillic, ASCII, a dash, an emoji).
BENCHMARK(OurToUtf8)->Arg(kAscii)->Arg(kCyrillic)->Arg(kMixed);
BENCHMARK(IcuToUtf8)->Arg(kAscii)->Arg(kCyrillic)->Arg(kMixed);
BENCHMARK(OurFromUtf8)->Arg(kAscii)->Arg(kCyrillic)->Arg(kMixed);
BENCHMARK(IcuFromUtf8)->Arg(kAscii)->Arg(kCyrillic)->Arg(kMixed);

BENCHMARK_MAIN();
