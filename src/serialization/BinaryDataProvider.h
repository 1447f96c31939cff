#pragma once

#include "por/Consumers.h"
#include "por/UnitWalker.h"

namespace Por
{
    namespace Util
    {
        // Writes the canonical byte form of the walked unit: a one-byte tag
        // per event, then the event's data, little-endian. The consumer gets
        // every piece at once and in order, and must outlive the provider.
        class BinaryDataProvider : public UnitWalker
        {
        public:
            explicit BinaryDataProvider(BinaryDataConsumer& consumer);

            void BeginUnit() override;
            void EndUnit() override;
            void Property(const PropertyName& name) override;
            void Trait(const PropertyName& name) override;
            void Nil() override;
            void Value(bool value) override;
            void Value(unsigned char value) override;
            void Value(signed char value) override;
            void Value(unsigned short value) override;
            void Value(short value) override;
            void Value(std::uint32_t value) override;
            void Value(std::int32_t value) override;
            void Value(unsigned long long value) override;
            void Value(long long value) override;
            void Value(double value) override;
            void Value(const ByteVector& value) override;
            void Value(const Guid& value) override;
            void Value(const Common::WString& value) override;
            void Value(const Common::Error& value) override;
            void Array() override;
            void Composite() override;

        private:
            void Tag(unsigned char tag);
            void Name(const PropertyName& name);
            template <class Unsigned>
            void LittleEndian(Unsigned value);

            BinaryDataConsumer& m_consumer;
        };
    }
}
