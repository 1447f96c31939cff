/*
 * Hashes a unit by serializing it: the walker drives the provider, which feeds its bytes to the
 * MD5 consumer, and the digest is taken last.
 */
#include "por/UnitHash.h"

#include "por/UnitWalker.h"
#include "serialization/BinaryDataProvider.h"

namespace Por
{
    namespace Util
    {
        void MD5HashConsumer::Consume(const void* data, std::uint32_t length)
        {
            if (length != 0)
                m_context.Update(data, length);
        }

        UnitHash MD5HashConsumer::GetDigest()
        {
            // Call after the last Consume; finalising ends the message.
            UnitHash digest;
            m_context.Final(digest.data());
            return digest;
        }

        UnitHash CalculateUnitHash(const View::Unit& unit)
        {
            MD5HashConsumer consumer;
            BinaryDataProvider provider(consumer);
            // The visiting order shapes the hashed bytes, so another guide could change the hash.
            WalkValueFirstGuide guide;
            WalkHierarchy(unit, guide, provider);
            return consumer.GetDigest();
        }
    }
}
