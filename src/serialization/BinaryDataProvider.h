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

            POR_UNIT_WALKER_OVERRIDES

        private:
            void Tag(unsigned char tag);
            void Name(const PropertyName& name);
            template <class Unsigned>
            void LittleEndian(Unsigned value);

            BinaryDataConsumer& m_consumer;
        };
    }
}
