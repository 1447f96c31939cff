// The unit hash of a 10000-unit record tree (walk, canonical byte form and
// MD5) beside the same shape serialised to CBOR by nlohmann::json and hashed
// with OpenSSL's MD5, and beside OpenSSL's MD5 over the canonical bytes
// assembled in advance (the cost of the digest alone).
// No aim was set: the bar is today's ratio, at most 1.7x CBOR and MD5 and
// 3.0x the digest alone.
#include "por/InMemoryUnitFactory.h"
#include "por/UnitBuilder.h"
#include "serialization/UnitHash.h"
#include "por/UnitWalker.h"
#include "serialization/BinaryDataProvider.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
    // Eleven units a record; with the root and its array, 10001 units.
    const std::uint32_t kRecords = 909;

    std::auto_ptr<Por::Construction::Unit> MakeTree()
    {
        using namespace Por::Util;
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        // Reads from the inside out: a composite, its property "records", an array in that
        // property. The array and the composite stay open until the last line of the function.
        UnitBuilderPtr builder = BuildArray(BuildProperty(BuildComposite(CreateUnitBuilder(factory)), "records"));
        for (std::uint32_t i = 0; i < kRecords; ++i)
        {
            builder = BuildComposite(builder);
            // A BuildEnd closes one value, array or composite. BuildProperty and BuildTrait open
            // no level of their own, so this single call returns to the record.
            builder = BuildEnd(BuildValue(BuildProperty(builder, "id"), i));
            // The letters run from A to Z and start again: record 25 ends in Z, record 26 in A.
            const Common::WString name = Common::WString(u"virtual machine ") + char16_t(u'A' + i % 26);
            builder = BuildEnd(BuildValue(BuildProperty(builder, "name"), name));
            // Too large for 32 bits, so these values take the 64-bit path, unlike the id; the ULL
            // keeps the sum in that type.
            builder = BuildEnd(BuildValue(BuildProperty(builder, "size"), 1099511627776ULL + i));
            builder = BuildEnd(BuildValue(BuildProperty(builder, "protected"), i % 2 == 0));
            // Multiples of an eighth are exact in binary, such as 0.375 for record 3, so no
            // rounding enters the bytes.
            builder = BuildEnd(BuildValue(BuildProperty(builder, "load"), i * 0.125));
            builder = BuildArray(BuildProperty(builder, "tags"));
            builder = BuildEnd(BuildValue(builder, Common::WString(u"production")));
            builder = BuildEnd(BuildValue(builder, Common::WString(u"backup")));
            builder = BuildEnd(builder);
            builder = BuildEnd(BuildValue(BuildTrait(builder, "Is"), Common::WString(u"Machine")));
            // The call before the trait closed the tags array; this one closes the record itself,
            // leaving the outer array open for the next.
            builder = BuildEnd(builder);
        }
        // Closes the array and then the root; the result can be taken once everything is closed.
        return BuildResult(BuildEnd(BuildEnd(builder)));
    }

    nlohmann::json MakeJson()
    {
        nlohmann::json records = nlohmann::json::array();
        for (std::uint32_t i = 0; i < kRecords; ++i)
        {
            // Must follow MakeTree field by field. nlohmann::json takes a list of pairs that begin
            // with a string for an object, and a plain list such as the two tags for an array. The
            // trait has no counterpart in JSON and becomes the member "@Is".
            records.push_back({{"id", i}, {"name", std::string("virtual machine ") + char('A' + i % 26)},
                {"size", 1099511627776ULL + i}, {"protected", i % 2 == 0}, {"load", i * 0.125},
                {"tags", {"production", "backup"}}, {"@Is", "Machine"}});
        }
        return {{"records", records}};
    }

    class CollectingConsumer : public Por::Util::BinaryDataConsumer
    {
    public:
        void Consume(const void* data, std::uint32_t length) override
        {
            const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
            // The bytes come in pieces of varying length; appending them in order of arrival gives
            // the one sequence that is hashed.
            collected.insert(collected.end(), bytes, bytes + length);
        }

        std::vector<std::uint8_t> collected;
    };

    // The walk drives the provider, which passes the bytes on to the consumer. The guide fixes the
    // order, so it must match that of the unit hash for the size and the digest benchmark to
    // describe the same bytes.
    std::vector<std::uint8_t> CanonicalBytes(const Por::View::Unit& unit)
    {
        CollectingConsumer consumer;
        Por::Util::BinaryDataProvider provider(consumer);
        Por::Util::WalkValueFirstGuide guide;
        Por::Util::WalkHierarchy(unit, guide, provider);
        return consumer.collected;
    }

    // The buffer must have room for the digest, which is 16 bytes for MD5; the callers give
    // EVP_MAX_MD_SIZE. The returned length is not needed.
    void Md5(const std::vector<std::uint8_t>& bytes, unsigned char* digest)
    {
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    }

    void HashOfUnitTree(benchmark::State& state)
    {
        const std::auto_ptr<Por::Construction::Unit> tree = MakeTree();
        // Measured once before timing, for the throughput figures only.
        const std::size_t size = CanonicalBytes(*tree).size();
        for (auto _ : state)
            benchmark::DoNotOptimize(Por::Util::CalculateUnitHash(*tree));
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
        // The unit's bytes and the CBOR bytes differ in number, so compare the times of the two
        // benchmarks; bytes per second relate to each one's own size.
        state.counters["bytes"] = static_cast<double>(size);
    }

    void CborThenMd5(benchmark::State& state)
    {
        const nlohmann::json tree = MakeJson();
        const std::size_t size = nlohmann::json::to_cbor(tree).size();
        unsigned char digest[EVP_MAX_MD_SIZE];
        for (auto _ : state)
        {
            // The byte vector is made anew in each pass, so its allocation and growth belong to
            // the measured cost, as serialising is part of this way of hashing.
            Md5(nlohmann::json::to_cbor(tree), digest);
            benchmark::DoNotOptimize(digest);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
        state.counters["bytes"] = static_cast<double>(size);
    }

    void Md5OfAssembledCanonicalBytes(benchmark::State& state)
    {
        // The tree is a temporary and is gone after this line; the loop sees nothing but the
        // finished bytes.
        const std::vector<std::uint8_t> bytes = CanonicalBytes(*MakeTree());
        unsigned char digest[EVP_MAX_MD_SIZE];
        for (auto _ : state)
        {
            Md5(bytes, digest);
            benchmark::DoNotOptimize(digest);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    }
}

BENCHMARK(HashOfUnitTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(CborThenMd5)->Unit(benchmark::kMicrosecond);
BENCHMARK(Md5OfAssembledCanonicalBytes)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
