#include "serialization/BinaryDataProvider.h"

#include "common/ErrorChain.h"
#include "common/Text.h"

#include <algorithm>
#include <cstring>
#include <memory>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "16-bit text is written from memory as little-endian");

namespace Por
{
    namespace Util
    {
        namespace
        {
            // The structural tags are the letters of one literal.
            const char kTagLetters[] = "CATPEU";
            const unsigned char kCompositeTag = kTagLetters[0];
            const unsigned char kArrayTag = kTagLetters[1];
            const unsigned char kTraitTag = kTagLetters[2];
            const unsigned char kPropertyTag = kTagLetters[3];
            const unsigned char kEndTag = kTagLetters[4];
            const unsigned char kUnitTag = kTagLetters[5];
        }

        BinaryDataProvider::BinaryDataProvider(BinaryDataConsumer& consumer) : m_consumer(consumer) {}

        void BinaryDataProvider::Tag(unsigned char tag) { m_consumer.Consume(&tag, 1); }

        template <class Unsigned>
        void BinaryDataProvider::LittleEndian(Unsigned value)
        {
            unsigned char bytes[sizeof(Unsigned)];
            for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
                bytes[i] = static_cast<unsigned char>(value >> (8 * i));
            m_consumer.Consume(bytes, sizeof bytes);
        }

        // The name as the 16-bit string its bytes widen to, written without
        // making that string: names are hashed once per property and trait.
        void BinaryDataProvider::Name(const PropertyName& name)
        {
            const char* const text = name.GetText();
            const std::size_t size = text ? std::strlen(text) : 0;
            Tag(Kind::String);
            LittleEndian(static_cast<std::uint32_t>(size * sizeof(Common::WChar)));
            Common::WChar units[64];
            for (std::size_t done = 0; done < size;)
            {
                const std::size_t count = std::min(size - done, sizeof units / sizeof units[0]);
                for (std::size_t i = 0; i < count; ++i)
                    units[i] = static_cast<unsigned char>(text[done + i]);
                m_consumer.Consume(units, static_cast<std::uint32_t>(count * sizeof(Common::WChar)));
                done += count;
            }
        }

        void BinaryDataProvider::BeginUnit() { Tag(kUnitTag); }
        void BinaryDataProvider::EndUnit() { Tag(kEndTag); }

        void BinaryDataProvider::Property(const PropertyName& name)
        {
            Tag(kPropertyTag);
            Name(name);
        }

        void BinaryDataProvider::Trait(const PropertyName& name)
        {
            Tag(kTraitTag);
            Name(name);
        }

        void BinaryDataProvider::Nil() { Tag(Kind::Nil); }

        void BinaryDataProvider::Value(bool value)
        {
            Tag(Kind::Bool);
            Tag(value ? 1 : 0);
        }

        void BinaryDataProvider::Value(unsigned char value)
        {
            Tag(Kind::UInt8);
            Tag(value);
        }

        void BinaryDataProvider::Value(signed char value)
        {
            Tag(Kind::Int8);
            Tag(static_cast<unsigned char>(value));
        }

        void BinaryDataProvider::Value(unsigned short value)
        {
            Tag(Kind::UInt16);
            LittleEndian<std::uint16_t>(value);
        }

        void BinaryDataProvider::Value(short value)
        {
            Tag(Kind::Int16);
            LittleEndian(static_cast<std::uint16_t>(value));
        }

        void BinaryDataProvider::Value(std::uint32_t value)
        {
            Tag(Kind::UInt32);
            LittleEndian(value);
        }

        void BinaryDataProvider::Value(std::int32_t value)
        {
            Tag(Kind::Int32);
            LittleEndian(static_cast<std::uint32_t>(value));
        }

        void BinaryDataProvider::Value(unsigned long long value)
        {
            Tag(Kind::UInt64);
            LittleEndian<std::uint64_t>(value);
        }

        void BinaryDataProvider::Value(long long value)
        {
            Tag(Kind::Int64);
            LittleEndian(static_cast<std::uint64_t>(value));
        }

        // The bits as stored: -0.0 differs from 0.0 and a NaN keeps its payload.
        void BinaryDataProvider::Value(double value)
        {
            Tag(Kind::Double);
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            LittleEndian(bits);
        }

        void BinaryDataProvider::Value(const ByteVector& value)
        {
            Tag(Kind::Bytes);
            const std::uint32_t length = static_cast<std::uint32_t>(value.size());
            LittleEndian(length);
            if (length != 0)
                m_consumer.Consume(value.data(), length);
        }

        void BinaryDataProvider::Value(const Guid& value)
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
            m_consumer.Consume(bytes, sizeof bytes);
        }

        void BinaryDataProvider::Value(const Common::WString& value)
        {
            Tag(Kind::String);
            const std::uint32_t length = static_cast<std::uint32_t>(value.size() * sizeof(Common::WChar));
            LittleEndian(length);
            if (length != 0)
                m_consumer.Consume(value.data(), length);
        }

        void BinaryDataProvider::Value(const Common::Error& value)
        {
            Tag(Kind::Error);
            std::uint32_t length = 0;
            const std::unique_ptr<std::uint8_t[]> chain(Common::WriteErrorChain(value, length));
            LittleEndian(length);
            m_consumer.Consume(chain.get(), length);
        }

        void BinaryDataProvider::Array() { Tag(kArrayTag); }
        void BinaryDataProvider::Composite() { Tag(kCompositeTag); }
    }
}
