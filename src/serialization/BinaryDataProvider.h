#pragma once

#include "por/Consumers.h"
#include "por/UnitWalker.h"
#include "serialization/CanonicalWriter.h"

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

            POR_UNIT_WALKER_OVERRIDES

        private:
            class ConsumerSink
            {
            public:
                explicit ConsumerSink(BinaryDataConsumer& consumer) : m_consumer(consumer) {}

                void Put(const void* data, std::uint32_t length) { m_consumer.Consume(data, length); }
                void PutWidened(const char* text, std::uint32_t count);

            private:
                BinaryDataConsumer& m_consumer;
            };

            ConsumerSink m_sink;
            Detail::CanonicalWriter<ConsumerSink> m_writer;
        };
    }
}
