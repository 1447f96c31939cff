#include "serialization/BinaryDataProvider.h"

#include <algorithm>

namespace Por
{
    namespace Util
    {
        BinaryDataProvider::BinaryDataProvider(BinaryDataConsumer& consumer) : m_sink(consumer), m_writer(m_sink) {}

        void BinaryDataProvider::ConsumerSink::PutWidened(const char* text, std::uint32_t count)
        {
            Common::WChar units[64];
            for (std::uint32_t done = 0; done < count;)
            {
                const std::uint32_t piece = std::min<std::uint32_t>(count - done, sizeof units / sizeof units[0]);
                for (std::uint32_t i = 0; i < piece; ++i)
                    units[i] = static_cast<unsigned char>(text[done + i]);
                m_consumer.Consume(units, static_cast<std::uint32_t>(piece * sizeof(Common::WChar)));
                done += piece;
            }
        }

        void BinaryDataProvider::BeginUnit() { m_writer.BeginUnit(); }
        void BinaryDataProvider::EndUnit() { m_writer.EndUnit(); }
        void BinaryDataProvider::Property(const PropertyName& name) { m_writer.Property(name); }
        void BinaryDataProvider::Trait(const PropertyName& name) { m_writer.Trait(name); }
        void BinaryDataProvider::Nil() { m_writer.Nil(); }

#define POR_PROVIDER_SCALAR_VALUE(Type) \
    void BinaryDataProvider::Value(Type value) { m_writer.Value(value); }
#define POR_PROVIDER_COMPLEX_VALUE(Type) \
    void BinaryDataProvider::Value(const Type& value) { m_writer.Value(value); }
        POR_FOR_EACH_SCALAR_TYPE(POR_PROVIDER_SCALAR_VALUE)
        POR_FOR_EACH_COMPLEX_TYPE(POR_PROVIDER_COMPLEX_VALUE)
#undef POR_PROVIDER_SCALAR_VALUE
#undef POR_PROVIDER_COMPLEX_VALUE

        void BinaryDataProvider::Array() { m_writer.Array(); }
        void BinaryDataProvider::Composite() { m_writer.Composite(); }
    }
}
