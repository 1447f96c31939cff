#pragma once

#include "common/Md5.h"
#include "por/Consumers.h"
#include "por/View.h"

#include <array>
#include <cstdint>

namespace Por
{
    namespace Util
    {
        // The 16 bytes of an MD5 digest, in digest order.
        typedef std::array<std::uint8_t, 16> UnitHash;

        // The canonical form arrives in pieces of a few bytes; they are
        // gathered before they reach the context.
        class MD5HashConsumer : public BinaryDataConsumer
        {
        public:
            MD5HashConsumer();

            void Consume(const void* data, std::uint32_t length) override;
            // Finishes the digest; the context is wiped.
            UnitHash GetDigest();

        private:
            void Flush();

            Common::Md5 m_context;
            std::uint32_t m_pending;
            std::uint8_t m_buffer[512];
        };

        // The MD5 digest of the unit's canonical byte form. It is the
        // identity of stored objects, so the form must never change.
        UnitHash CalculateUnitHash(const View::Unit& unit);
    }
}
