/*
 * Turns a sequence of typed events into one byte stream and hands it piece by piece to a sink.
 * Values of fixed size follow their tag bare, while texts, byte vectors and error chains carry a
 * 32-bit byte length ahead of their content. The writer holds no state beyond the sink reference
 * and does not check nesting, so the caller must issue events in a consistent order, for example
 * BeginUnit, Property, Value, EndUnit.
 */
#pragma once

#include "common/ErrorChain.h"
#include "common/Types.h"
#include "por/PropertyName.h"
#include "por/ValueTypes.h"

#include <cstdint>
#include <cstring>
#include <memory>

// Integers go out by shifts, which work on any host, but the WString overload passes its units to
// the sink as they lie in memory, so a big-endian build would give the same text different bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "16-bit text is written from memory as little-endian");

namespace Por
{
    namespace Util
    {
        namespace Detail
        {
            // The structural tags are the letters of one literal.
            constexpr char kCanonicalTagLetters[] = "CATPEU";

            // The canonical byte form of the walk events: a one-byte tag per
            // event, then the event's data, little-endian. Inline over the
            // sink, so that the digest's sink gathers the bytes without a
            // call per piece. The sink takes
            //   void Put(const void* data, std::uint32_t length);
            //   void PutWidened(const char* text, std::uint32_t count);
            // the second with the 16-bit units the bytes widen to.
            template <class Sink>
            class CanonicalWriter
            {
            public:
                // Tag takes its argument by value, so these in-class constants need no separate
                // definition. Changing a letter changes the bytes of everything written with it.
                static const unsigned char kCompositeTag = kCanonicalTagLetters[0];
                static const unsigned char kArrayTag = kCanonicalTagLetters[1];
                static const unsigned char kTraitTag = kCanonicalTagLetters[2];
                static const unsigned char kPropertyTag = kCanonicalTagLetters[3];
                static const unsigned char kEndTag = kCanonicalTagLetters[4];
                static const unsigned char kUnitTag = kCanonicalTagLetters[5];

                explicit CanonicalWriter(Sink& sink) : m_sink(sink) {}

                void BeginUnit() { Tag(kUnitTag); }
                void EndUnit() { Tag(kEndTag); }

                void Property(const PropertyName& name)
                {
                    Tag(kPropertyTag);
                    Name(name);
                }

                void Trait(const PropertyName& name)
                {
                    Tag(kTraitTag);
                    Name(name);
                }

                void Nil() { Tag(Kind::Nil); }

                void Value(bool value)
                {
                    Tag(Kind::Bool);
                    // Tag serves here as a plain one-byte write: this is the payload, so true
                    // becomes the Bool tag and then 1.
                    Tag(value ? 1 : 0);
                }

                void Value(unsigned char value)
                {
                    Tag(Kind::UInt8);
                    Tag(value);
                }

                void Value(signed char value)
                {
                    Tag(Kind::Int8);
                    Tag(static_cast<unsigned char>(value));
                }

                void Value(unsigned short value)
                {
                    Tag(Kind::UInt16);
                    LittleEndian<std::uint16_t>(value);
                }

                void Value(short value)
                {
                    Tag(Kind::Int16);
                    // The cast to unsigned keeps the two's complement bits, so -2 becomes FE FF
                    // after the tag.
                    LittleEndian(static_cast<std::uint16_t>(value));
                }

                void Value(std::uint32_t value)
                {
                    Tag(Kind::UInt32);
                    LittleEndian(value);
                }

                void Value(std::int32_t value)
                {
                    Tag(Kind::Int32);
                    LittleEndian(static_cast<std::uint32_t>(value));
                }

                void Value(unsigned long long value)
                {
                    Tag(Kind::UInt64);
                    LittleEndian<std::uint64_t>(value);
                }

                void Value(long long value)
                {
                    Tag(Kind::Int64);
                    LittleEndian(static_cast<std::uint64_t>(value));
                }

                // The bits as stored: -0.0 differs from 0.0 and a NaN keeps its payload.
                void Value(double value)
                {
                    Tag(Kind::Double);
                    std::uint64_t bits;
                    // Copying the bits avoids an aliasing violation; 1.0 is 0x3FF0000000000000 and
                    // goes out as 00 00 00 00 00 00 F0 3F.
                    std::memcpy(&bits, &value, sizeof bits);
                    LittleEndian(bits);
                }

                void Value(const ByteVector& value)
                {
                    Tag(Kind::Bytes);
                    const std::uint32_t length = static_cast<std::uint32_t>(value.size());
                    LittleEndian(length);
                    // An empty vector is the tag and four zero bytes; its data() may be null, so
                    // the sink is not called.
                    if (length != 0)
                        m_sink.Put(value.data(), length);
                }

                // A fixed 16 bytes need no length. The first three fields go out low byte first
                // and Data4 in stored order: 00112233-4455-6677-8899-AABBCCDDEEFF becomes 33 22 11
                // 00 55 44 77 66 88 99 AA BB CC DD EE FF.
                void Value(const Guid& value)
                {
                    Tag(Kind::Guid);
                    unsigned char bytes[16];
                    for (std::size_t i = 0; i < 4; ++i)
                        bytes[i] = static_cast<unsigned char>(value.Data1 >> (8 * i));
                    bytes[4] = static_cast<unsigned char>(value.Data2);
                    bytes[5] = static_cast<unsigned char>(value.Data2 >> 8);
                    bytes[6] = static_cast<unsigned char>(value.Data3);
                    bytes[7] = static_cast<unsigned char>(value.Data3 >> 8);
                    std::memcpy(bytes + 8, value.Data4, 8);
                    m_sink.Put(bytes, sizeof bytes);
                }

                void Value(const Common::WString& value)
                {
                    Tag(Kind::String);
                    // The length counts bytes, not units: "ab" gives 4, then 61 00 62 00.
                    const std::uint32_t length = static_cast<std::uint32_t>(value.size() * sizeof(Common::WChar));
                    LittleEndian(length);
                    if (length != 0)
                        m_sink.Put(value.data(), length);
                }

                void Value(const Common::Error& value)
                {
                    Tag(Kind::Error);
                    std::uint32_t length = 0;
                    // The call fills in length, so it must come before the length is written. The
                    // array belongs to this scope and is freed after Put.
                    const std::unique_ptr<std::uint8_t[]> chain(Common::WriteErrorChain(value, length));
                    LittleEndian(length);
                    m_sink.Put(chain.get(), length);
                }

                void Array() { Tag(kArrayTag); }
                void Composite() { Tag(kCompositeTag); }

            private:
                // The sink gets the address of a local here and in LittleEndian, so it must use or
                // copy the bytes before Put returns.
                void Tag(unsigned char tag) { m_sink.Put(&tag, 1); }

                template <class Unsigned>
                void LittleEndian(Unsigned value)
                {
                    unsigned char bytes[sizeof(Unsigned)];
                    // Lowest byte first: 0x1234 as a 16-bit value becomes 34 12.
                    for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
                        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
                    m_sink.Put(bytes, sizeof bytes);
                }

                // The name as the 16-bit string its bytes widen to, written
                // without making that string.
                void Name(const PropertyName& name)
                {
                    const char* const text = name.GetText();
                    // A null text counts as empty. The length below is in bytes while PutWidened
                    // takes a count of units: "Is" gives length 4 and count 2.
                    const std::size_t size = text ? std::strlen(text) : 0;
                    Tag(Kind::String);
                    LittleEndian(static_cast<std::uint32_t>(size * sizeof(Common::WChar)));
                    if (size != 0)
                        m_sink.PutWidened(text, static_cast<std::uint32_t>(size));
                }

                // Not owned; the sink must outlive the writer.
                Sink& m_sink;
            };
        }
    }
}
