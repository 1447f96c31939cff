// Base64 encoding and decoding against OpenSSL's block functions on the same
// inputs (OpenSSL's decoder neither skips whitespace nor checks padding as
// strictly, so it does a little less work).
// No aim was set: the bar is today's ratio over OpenSSL, encoding at most
// 1.1x, decoding at most 0.7x (sixteen-bit output 0.9x).
#include "serialization/Base64.h"
#include "support/Bytes.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
    using BenchSupport::PseudoRandomBytes;

    std::string Encoded(std::size_t size) { return Serialization::EncodeBase64(PseudoRandomBytes(size).data(), size); }

    void SetBytes(benchmark::State& state, std::size_t size)
    {
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    }

    void OurEncode(benchmark::State& state)
    {
        const std::size_t size = static_cast<std::size_t>(state.range(0));
        const std::uint8_t* data = PseudoRandomBytes(size).data();
        for (auto _ : state)
            benchmark::DoNotOptimize(Serialization::EncodeBase64(data, size));
        SetBytes(state, size);
    }

    void OpenSslEncode(benchmark::State& state)
    {
        const std::size_t size = static_cast<std::size_t>(state.range(0));
        const std::uint8_t* data = PseudoRandomBytes(size).data();
        for (auto _ : state)
        {
            std::string text((size + 2) / 3 * 4 + 1, '\0');
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), data, static_cast<int>(size));
            benchmark::DoNotOptimize(text);
        }
        SetBytes(state, size);
    }

    void OurDecode(benchmark::State& state)
    {
        const std::size_t size = static_cast<std::size_t>(state.range(0));
        const std::string text = Encoded(size);
        std::vector<std::uint8_t> out;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(
                Serialization::DecodeBase64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out));
            benchmark::DoNotOptimize(out.data());
        }
        SetBytes(state, size);
    }

    void OurDecodeSixteenBit(benchmark::State& state)
    {
        const std::size_t size = static_cast<std::size_t>(state.range(0));
        const std::string text = Encoded(size);
        const Common::WString wide(text.begin(), text.end());
        std::vector<std::uint8_t> out;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(Serialization::DecodeBase64(wide.data(), wide.size(), out));
            benchmark::DoNotOptimize(out.data());
        }
        SetBytes(state, size);
    }

    void OpenSslDecode(benchmark::State& state)
    {
        const std::size_t size = static_cast<std::size_t>(state.range(0));
        const std::string text = Encoded(size);
        std::vector<std::uint8_t> out(text.size() / 4 * 3);
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(EVP_DecodeBlock(
                out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())));
            benchmark::DoNotOptimize(out.data());
        }
        SetBytes(state, size);
    }
}

BENCHMARK(OurEncode)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(OpenSslEncode)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(OurDecode)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(OurDecodeSixteenBit)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(OpenSslDecode)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

BENCHMARK_MAIN();
