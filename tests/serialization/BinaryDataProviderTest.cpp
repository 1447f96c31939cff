#include "por/UnitSamples.h"

#include "common/ErrorChain.h"
#include "common/Text.h"
#include "por/ModuleError.h"
#include "por/UnitNesting.h"
#include "por/ViewDecorators.h"
#include "serialization/UnitHash.h"
#include "serialization/BinaryDataProvider.h"
#include "support/CanonicalBytes.h"
#include "support/Hex.h"
#include "support/Md5Vectors.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Samples;

namespace
{
    using TestSupport::Bytes;
    using TestSupport::CanonicalBytes;
    using TestSupport::FromHex;
    using TestSupport::OpenSslMd5;
    using TestSupport::ToHex;

    std::string HashHex(const Por::View::Unit& unit)
    {
        const Por::Util::UnitHash hash = Por::Util::CalculateUnitHash(unit);
        return ToHex(hash.data(), hash.size());
    }

    UnitPtr WorkedExample() { return With(Comp(Prop("a", Val(std::uint32_t(5)))), "t", Nil()); }

    struct FormCase
    {
        const char* name;
        std::function<UnitPtr()> make;
        const char* bytes;
    };
}

// The examples of the form with MD5 digests computed elsewhere from the same bytes.
TEST(BinaryDataProviderTest, PublishedExamplesAndTheirDigests)
{
    const struct
    {
        const char* name;
        std::function<UnitPtr()> make;
        const char* bytes;
        const char* md5;
    } cases[] = {
        {"nil", [] { return Nil(); }, "55 00 45", "5eab0788f36bdc78ddf82278b708050a"},
        {"bool true", [] { return Val(true); }, "55 01 01 45", "0dc80c982f1d1c3ddc3b2031d64d21f5"},
        {"empty composite", [] { return Comp(); }, "55 43 45", "f83f36b805e9c9aea633d4bed90fa967"},
        {"empty array", [] { return Arr(); }, "55 41 45", "b6ae56d2d40c99fc293aefe45dcb3b3d"},
        {"worked example", WorkedExample,
            "55 43 50 0D 02 00 00 00 61 00 55 06 05 00 00 00 45 54 0D 02 00 00 00 74 00 55 00 45 45",
            "1dc208586bf9933de021a0c047b035d9"},
        {"string ab", [] { return Str(u"ab"); }, "55 0D 04 00 00 00 61 00 62 00 45",
            "cb639696de1032cb3ee9b33a6c4236e1"},
        {"double 1.0", [] { return Val(1.0); }, "55 0A 00 00 00 00 00 00 F0 3F 45", "1662ba8d476fc1556c494f6f78f794a3"},
        {"double -0.0", [] { return Val(-0.0); }, "55 0A 00 00 00 00 00 00 00 80 45",
            "f2ac428f850e368aa0f68db28fbfdb08"},
    };
    for (const auto& c : cases)
    {
        const UnitPtr unit = c.make();
        EXPECT_EQ(FromHex(c.bytes), CanonicalBytes(*unit)) << c.name;
        EXPECT_EQ(c.md5, HashHex(*unit)) << c.name;
    }
}

TEST(BinaryDataProviderTest, LeafEncodings)
{
    const Por::Guid guid = {0x04030201, 0x0605, 0x0807, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}};
    const FormCase cases[] = {
        {"bool false", [] { return Val(false); }, "55 01 00 45"},
        {"u8", [] { return Val(static_cast<unsigned char>(0xAB)); }, "55 02 AB 45"},
        {"s8 two's complement", [] { return Val(static_cast<signed char>(-2)); }, "55 03 FE 45"},
        {"u16", [] { return Val(static_cast<unsigned short>(0x1234)); }, "55 04 34 12 45"},
        {"s16", [] { return Val(static_cast<short>(-2)); }, "55 05 FE FF 45"},
        {"u32", [] { return Val(std::uint32_t(0x89ABCDEF)); }, "55 06 EF CD AB 89 45"},
        {"s32", [] { return Val(std::int32_t(-2)); }, "55 07 FE FF FF FF 45"},
        {"u64", [] { return Val(0x0102030405060708ULL); }, "55 08 08 07 06 05 04 03 02 01 45"},
        {"s64", [] { return Val(-2LL); }, "55 09 FE FF FF FF FF FF FF FF 45"},
        {"empty byte vector", [] { return Val(Por::ByteVector()); }, "55 0B 00 00 00 00 45"},
        {"byte vector",
            [] {
                return Val(Por::ByteVector{0x00, 0xFF, 0x10});
            },
            "55 0B 03 00 00 00 00 FF 10 45"},
        {"guid: fields little-endian, last bytes in text order", [guid] { return Val(guid); },
            "55 0C 01 02 03 04 05 06 07 08 A0 A1 A2 A3 A4 A5 A6 A7 45"},
        {"empty string", [] { return Str(u""); }, "55 0D 00 00 00 00 45"},
        {"a zero unit inside a string counts", [] { return Str(Common::WString(u"a\0\x4E2D", 3)); },
            "55 0D 06 00 00 00 61 00 00 00 2D 4E 45"},
        {"names are widened byte by byte",
            [] { return Comp(Prop(Por::PropertyName(Common::WString(u"\u00C3\u00A9")), Nil())); },
            "55 43 50 0D 04 00 00 00 C3 00 A9 00 55 00 45 45"},
        {"array of composites, its trait after the last element",
            [] { return With(Arr(Comp(), Comp(Prop("k", Nil()))), "z", Val(true)); },
            "55 41 55 43 45 55 43 50 0D 02 00 00 00 6B 00 55 00 45 45 54 0D 02 00 00 00 7A 00 55 01 01 45 45"},
        {"same-name traits by kind index, names by unsigned bytes",
            [] {
                return With(
                    With(With(With(With(Nil(), Por::PropertyName(Common::WString(u"\u00E9")), Nil()), "t", Str(u"b")),
                             "t", Val(std::uint32_t(1))),
                        "t", Nil()),
                    "T", Nil());
            },
            "55 00 54 0D 02 00 00 00 54 00 55 00 45 54 0D 02 00 00 00 74 00 55 00 45"
            " 54 0D 02 00 00 00 74 00 55 06 01 00 00 00 45 54 0D 02 00 00 00 74 00 55 0D 02 00 00 00 62 00 45"
            " 54 0D 02 00 00 00 E9 00 55 00 45 45"},
        {"trait of a trait value nests in that value", [] { return With(Nil(), "t", With(Nil(), "u", Nil())); },
            "55 00 54 0D 02 00 00 00 74 00 55 00 54 0D 02 00 00 00 75 00 55 00 45 45 45"},
    };
    for (const FormCase& c : cases)
    {
        const UnitPtr unit = c.make();
        EXPECT_EQ(FromHex(c.bytes), CanonicalBytes(*unit)) << c.name;
    }
}

TEST(BinaryDataProviderTest, DoublesKeepTheirBits)
{
    const std::uint64_t nanBits = 0x7FF8000000000123ULL;
    double nan;
    std::memcpy(&nan, &nanBits, sizeof nan);
    EXPECT_EQ(FromHex("55 0A 23 01 00 00 00 00 F8 7F 45"), CanonicalBytes(*Val(nan)));
    EXPECT_NE(HashHex(*Val(0.0)), HashHex(*Val(-0.0)));
}

TEST(BinaryDataProviderTest, ErrorValueIsItsChainForm)
{
    const Common::Error inner(0x77, 0x40006, "inner");
    Common::Error error(0x1234, 0x5000A, u"outer");
    error.SetSubError(inner);
    for (const Common::Error& value : {error, Common::Error()})
    {
        std::uint32_t length = 0;
        const std::unique_ptr<std::uint8_t[]> chain(Common::WriteErrorChain(value, length));
        Bytes expected = {0x55, 0x0E, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
        expected.insert(expected.end(), chain.get(), chain.get() + length);
        expected.push_back(0x45);
        EXPECT_EQ(expected, CanonicalBytes(*Val(value))) << std::hex << value.GetCode();
    }
}

TEST(BinaryDataProviderTest, FormDoesNotDependOnInsertionOrder)
{
    const UnitPtr forward =
        With(With(Comp(Prop("a", Val(1.5)), Prop("b", Str(u"x")), Prop("c", Arr(Nil()))), "t", Val(std::uint32_t(1))),
            "t", Val(std::uint32_t(2)));
    const UnitPtr backward =
        With(With(Comp(Prop("c", Arr(Nil())), Prop("b", Str(u"x")), Prop("a", Val(1.5))), "t", Val(std::uint32_t(2))),
            "t", Val(std::uint32_t(1)));
    EXPECT_EQ(CanonicalBytes(*forward), CanonicalBytes(*backward));
    EXPECT_EQ(HashHex(*forward), HashHex(*backward));

    const UnitPtr traited =
        With(Comp(Prop("a", Val(1.5)), Prop("b", Str(u"x")), Prop("c", Arr(Nil()))), "t", Val(std::uint32_t(1)));
    EXPECT_NE(HashHex(*forward), HashHex(*traited));
}

TEST(BinaryDataProviderTest, HashIsTheMd5OfTheBytes)
{
    const UnitPtr unit = With(Comp(Prop("list", Arr(Val(-7LL), Str(u"\u0416\u00E9"), Err(0xFA0011, "e"))),
                                  Prop("id", Val(Por::Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}})),
                                  Prop("blob", Val(Por::ByteVector(100, 0x5A)))),
        "Is", Str(u"Record"));
    EXPECT_EQ(OpenSslMd5(CanonicalBytes(*unit)), HashHex(*unit));
}

// RFC 1321 appendix A.5, fed in uneven pieces.
TEST(BinaryDataProviderTest, Md5ConsumerGivesThePublishedDigests)
{
    for (const TestSupport::Md5Vector& vector : TestSupport::kMd5TestSuite)
    {
        Por::Util::MD5HashConsumer consumer;
        const std::size_t length = std::strlen(vector.input);
        for (std::size_t offset = 0, piece = 0; offset < length; offset += piece)
        {
            piece = std::min<std::size_t>(length - offset, 1 + offset % 7);
            consumer.Consume(vector.input + offset, static_cast<std::uint32_t>(piece));
        }
        consumer.Consume(nullptr, 0);
        const Por::Util::UnitHash digest = consumer.GetDigest();
        EXPECT_EQ(vector.digest, ToHex(digest.data(), digest.size())) << vector.input;
    }
}

// Pieces that fill the consumer's gathering exactly, overflow it, or exceed it.
TEST(BinaryDataProviderTest, Md5ConsumerAgreesWithOpenSslForAnyPieces)
{
    Bytes data(5000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const std::size_t pieceSizes[][6] = {
        {512, 512, 1, 511, 513, 0}, {300, 300, 1000, 1, 2000, 0}, {1, 4096, 63, 64, 65, 0}, {5000, 0}};
    for (const auto& sizes : pieceSizes)
    {
        Por::Util::MD5HashConsumer consumer;
        std::size_t offset = 0;
        for (std::size_t piece : sizes)
        {
            if (piece == 0)
                break;
            consumer.Consume(data.data() + offset, static_cast<std::uint32_t>(piece));
            offset += piece;
        }
        const Por::Util::UnitHash digest = consumer.GetDigest();
        EXPECT_EQ(OpenSslMd5(Bytes(data.begin(), data.begin() + offset)), ToHex(digest.data(), digest.size()))
            << sizes[0];
    }
}

TEST(BinaryDataProviderTest, FailingConsumerLeaksNothing)
{
    class FailingConsumer : public Por::Util::BinaryDataConsumer
    {
    public:
        explicit FailingConsumer(std::uint32_t failingCall) : m_failingCall(failingCall) {}

        void Consume(const void*, std::uint32_t) override
        {
            if (calls++ == m_failingCall)
                throw std::runtime_error("consumer failed");
        }

        std::uint32_t calls = 0;

    private:
        std::uint32_t m_failingCall;
    };

    const UnitPtr unit = With(Comp(Prop("error", Err(0x40006, "message"))), "trait name", Nil());
    Por::Util::WalkValueFirstGuide guide;
    FailingConsumer counter(std::numeric_limits<std::uint32_t>::max());
    Por::Util::BinaryDataProvider counting(counter);
    Por::Util::WalkHierarchy(*unit, guide, counting);
    // Each call fails once; the error block and the name copies are freed.
    for (std::uint32_t failing = 0; failing < counter.calls; ++failing)
    {
        FailingConsumer consumer(failing);
        Por::Util::BinaryDataProvider provider(consumer);
        EXPECT_THROW(Por::Util::WalkHierarchy(*unit, guide, provider), std::runtime_error) << failing;
    }
}

// Names are written as the 16-bit text their bytes widen to, however long
// and whatever their bytes above 127.
TEST(BinaryDataProviderTest, NamesOfAnyLengthAreTheirWidenedText)
{
    for (const std::size_t length : {1U, 63U, 64U, 65U, 200U})
    {
        std::string name(length, 'n');
        name[length - 1] = '\xE9';
        UnitPtr unit = Comp();
        UnitPtr value = Nil();
        Por::Util::AddProperty(*unit, Por::PropertyName(Common::WidenString(name)), value, Factory());
        std::string expected = "\x55\x43\x50\x0D";
        const std::uint32_t bytes = static_cast<std::uint32_t>(2 * length);
        for (int i = 0; i < 4; ++i)
            expected += static_cast<char>(bytes >> (8 * i));
        for (const char c : name)
        {
            expected += c;
            expected += '\0';
        }
        expected += "\x55";
        expected += '\0';
        expected += "\x45\x45";
        const Bytes wanted(expected.begin(), expected.end());
        EXPECT_EQ(wanted, CanonicalBytes(*unit)) << length;
        EXPECT_EQ(OpenSslMd5(wanted), HashHex(*unit)) << length;
    }
}

// The digest reads in-memory units directly and any other implementation
// through its interfaces: both must hash the bytes the provider writes, for
// every kind, pieces crossing its gathering and trees mixing the two.
TEST(BinaryDataProviderTest, HashOfEveryShapeIsTheMd5OfItsBytes)
{
    const auto manyProperties = [] {
        UnitPtr unit = Comp();
        for (int i = 0; i < 60; ++i)
        {
            char name[48];
            std::snprintf(name, sizeof name, "a property name of some length %02d", i);
            UnitPtr value = With(Arr(Val(std::uint32_t(i)), Val(i % 2 == 0)), "k", Val(static_cast<short>(-i)));
            Por::Util::AddProperty(*unit, Por::PropertyName(Common::WidenString(name)), value, Factory());
        }
        return unit;
    };
    const auto largePieces = [] {
        return Arr(Val(std::uint8_t(1)), Val(Por::ByteVector(1000, 0xA5)), Val(std::int8_t(-2)),
            Str(Common::WString(400, u'\u0436')), Comp(Prop(Por::PropertyName(Common::WString(300, u'q')), Nil())),
            Val(Por::ByteVector(511, 0x11)), Val(Por::ByteVector(513, 0x22)), Str(u""), Val(Por::ByteVector()));
    };
    const auto everyKind = [] {
        return With(With(Comp(Prop("nil", Nil()), Prop("bool", Val(false)), Prop("u8", Val(std::uint8_t(200))),
                              Prop("i8", Val(std::int8_t(-100))), Prop("u16", Val(std::uint16_t(60000))),
                              Prop("i16", Val(std::int16_t(-30000))), Prop("u32", Val(std::uint32_t(4000000000U))),
                              Prop("i32", Val(std::int32_t(-2000000000))), Prop("u64", Val(18000000000000000000ULL)),
                              Prop("i64", Val(-9000000000000000000LL)), Prop("double", Val(-2.5)),
                              Prop("bytes", Val(Por::ByteVector{1, 2, 3})),
                              Prop("guid", Val(Por::Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}})),
                              Prop("string", Str(u"text")), Prop("error", Err(0xFA0011, "e")),
                              Prop("array", Arr()), Prop("composite", Comp())),
                         "t", With(Nil(), "inner", Val(1.0))),
            "t", Str(u"second"));
    };
    const struct
    {
        const char* name;
        std::function<UnitPtr()> make;
    } cases[] = {{"worked example", WorkedExample}, {"every kind", everyKind},
        {"many small pieces", manyProperties}, {"large pieces", largePieces}};
    for (const auto& c : cases)
    {
        const UnitPtr unit = c.make();
        EXPECT_EQ(OpenSslMd5(CanonicalBytes(*unit)), HashHex(*unit)) << c.name;

        const Por::View::AddNilTraitUnit added(*unit, "added");
        EXPECT_EQ(OpenSslMd5(CanonicalBytes(added)), HashHex(added)) << c.name;
        const Por::View::ExcludeTraitUnit excluded(*unit, "t");
        EXPECT_EQ(OpenSslMd5(CanonicalBytes(excluded)), HashHex(excluded)) << c.name;
        const Por::View::PropertyRemovingUnitDecorator removed(*unit, "string");
        EXPECT_EQ(OpenSslMd5(CanonicalBytes(removed)), HashHex(removed)) << c.name;
    }
    const UnitPtr traited = everyKind();
    EXPECT_NE(HashHex(Por::View::ExcludeTraitUnit(*traited, "t")), HashHex(*traited));
    EXPECT_NE(HashHex(Por::View::PropertyRemovingUnitDecorator(*traited, "string")), HashHex(*traited));
}

TEST(BinaryDataProviderTest, HashOfATreeNestedTooDeeplyFails)
{
    // Nested as deep as allowed: the innermost unit at the limit.
    const auto deepest = [] {
        UnitPtr unit = Nil();
        for (std::uint32_t i = 0; i < Por::kMaxUnitNesting; ++i)
            unit = (i % 3 == 0) ? Arr(unit) : (i % 3 == 1) ? Comp(Prop("p", unit)) : With(Nil(), "t", unit);
        return unit;
    };
    const UnitPtr deepestUnit = deepest();
    EXPECT_EQ(OpenSslMd5(CanonicalBytes(*deepestUnit)), HashHex(*deepestUnit));

    const UnitPtr tooDeep = Arr(deepest());
    const UnitPtr tooDeepInner = With(Nil(), "t", deepest());
    const Por::View::AddNilTraitUnit tooDeepView(*tooDeepInner, "v");
    for (const Por::View::Unit* unit : {static_cast<const Por::View::Unit*>(tooDeep.get()),
             static_cast<const Por::View::Unit*>(&tooDeepView)})
    {
        try
        {
            Por::Util::CalculateUnitHash(*unit);
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(error.GetCode(), Por::kOutOfRangeCode);
        }
    }
}
