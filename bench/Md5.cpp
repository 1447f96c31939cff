// MD5 throughput against OpenSSL's MD5 on the same inputs.
// No aim was set: the bar is today's ratio, at most 1.1x OpenSSL whole and
// in pieces.
#include "common/Md5.h"
#include "support/Bytes.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <cstdint>
#include <vector>

namespace
{
    using BenchSupport::PseudoRandomBytes;

    void OurMd5(benchmark::State& state)
    {
        const std::size_t size = static_cast<std::size_t>(state.range(0));
        const std::uint8_t* data = PseudoRandomBytes(size).data();
        std::uint8_t digest[16];
        for (auto _ : state)
        {
            // A new context each pass, so every digest covers one whole message, and its setup and
            // final padding are timed too. This weighs most on short input: 64 bytes are padded to
            // two 64-byte blocks, 4096 bytes to 65.
            Common::Md5 context;
            // The length is cast to 32 bits; the largest size registered, 1 << 20, fits.
            context.Update(data, static_cast<std::uint32_t>(size));
            context.Final(digest);
            benchmark::DoNotOptimize(digest);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    }

    void OpenSslMd5(benchmark::State& state)
    {
        const std::size_t size = static_cast<std::size_t>(state.range(0));
        const std::uint8_t* data = PseudoRandomBytes(size).data();
        std::uint8_t digest[16];
        for (auto _ : state)
        {
            MD5_CTX context;
            MD5_Init(&context);
            MD5_Update(&context, data, size);
            MD5_Final(digest, &context);
            benchmark::DoNotOptimize(digest);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    }

    // The canonical byte form of units arrives in small pieces.
    void OurMd5Pieces(benchmark::State& state)
    {
        const std::size_t piece = static_cast<std::size_t>(state.range(0));
        const std::size_t size = 4096;
        const std::uint8_t* data = PseudoRandomBytes(size).data();
        std::uint8_t digest[16];
        for (auto _ : state)
        {
            Common::Md5 context;
            // Each update gets a full piece, so the piece must be above zero and divide 4096. A
            // piece of 8 gives 512 updates, the last at offset 4088; with 100 the last one, at
            // 4000, would run 4 bytes past the end.
            for (std::size_t offset = 0; offset < size; offset += piece)
                context.Update(data + offset, static_cast<std::uint32_t>(piece));
            context.Final(digest);
            benchmark::DoNotOptimize(digest);
        }
        // Counted by the whole 4096 bytes whatever the piece, so the rates for different pieces
        // compare directly.
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    }

    void OpenSslMd5Pieces(benchmark::State& state)
    {
        const std::size_t piece = static_cast<std::size_t>(state.range(0));
        const std::size_t size = 4096;
        const std::uint8_t* data = PseudoRandomBytes(size).data();
        std::uint8_t digest[16];
        for (auto _ : state)
        {
            MD5_CTX context;
            MD5_Init(&context);
            // Cuts the data exactly as OurMd5Pieces does, with the same demand on the piece size.
            for (std::size_t offset = 0; offset < size; offset += piece)
                MD5_Update(&context, data + offset, piece);
            MD5_Final(digest, &context);
            benchmark::DoNotOptimize(digest);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    }
}

BENCHMARK(OurMd5)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(OpenSslMd5)->Arg(64)->Arg(4096)->Arg(1 << 20);
// MD5 works in 64-byte blocks: a piece of 64 is one block, while it takes 8 pieces of 8 or 64
// pieces of 1 to fill one.
BENCHMARK(OurMd5Pieces)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(OpenSslMd5Pieces)->Arg(1)->Arg(8)->Arg(64);

BENCHMARK_MAIN();
