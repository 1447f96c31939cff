#include "serialization/UnitHash.h"

#include "por/UnitWalker.h"
#include "serialization/BinaryDataProvider.h"

#include <cstring>

namespace Por
{
    namespace Util
    {
        MD5HashConsumer::MD5HashConsumer() : m_pending(0) {}

        void MD5HashConsumer::Flush()
        {
            if (m_pending != 0)
                m_context.Update(m_buffer, m_pending);
            m_pending = 0;
        }

        void MD5HashConsumer::Consume(const void* data, std::uint32_t length)
        {
            if (length <= sizeof m_buffer - m_pending)
            {
                // Most pieces are a tag or a number: copied in place, a
                // library call costs more than the bytes.
                std::uint8_t* const out = m_buffer + m_pending;
                const std::uint8_t* const in = static_cast<const std::uint8_t*>(data);
                if (length <= 8)
                {
                    for (std::uint32_t i = 0; i < length; ++i)
                        out[i] = in[i];
                }
                else
                {
                    std::memcpy(out, in, length);
                }
                m_pending += length;
                return;
            }
            Flush();
            if (length < sizeof m_buffer)
            {
                std::memcpy(m_buffer, data, length);
                m_pending = length;
            }
            else
                m_context.Update(data, length);
        }

        UnitHash MD5HashConsumer::GetDigest()
        {
            Flush();
            UnitHash digest;
            m_context.Final(digest.data());
            return digest;
        }

        UnitHash CalculateUnitHash(const View::Unit& unit)
        {
            MD5HashConsumer consumer;
            BinaryDataProvider provider(consumer);
            WalkValueFirstGuide guide;
            WalkHierarchy(unit, guide, provider);
            return consumer.GetDigest();
        }
    }
}
