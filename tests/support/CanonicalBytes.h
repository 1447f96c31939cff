/*
 * Walks a unit with a value-first guide, gathers what the provider emits in a byte vector, and
 * hashes such vectors through OpenSSL. Tests can thus set an independent digest against the
 * module's own.
 */
#pragma once

// The canonical byte form of a unit, and an MD5 of bytes that does not go
// through the module's own digest.

#include "por/UnitWalker.h"
#include "serialization/BinaryDataProvider.h"
#include "support/Hex.h"

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport
{
    typedef std::vector<std::uint8_t> Bytes;

    // Appends the pieces in the order they arrive, so the collected bytes do not depend on how the
    // output was cut up. The data is copied, and the caller's buffer may go away after Consume
    // returns.
    class CollectingConsumer : public Por::Util::BinaryDataConsumer
    {
    public:
        void Consume(const void* data, std::uint32_t length) override
        {
            const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
            collected.insert(collected.end(), bytes, bytes + length);
        }

        Bytes collected;
    };

    inline Bytes CanonicalBytes(const Por::View::Unit& unit)
    {
        CollectingConsumer consumer;
        Por::Util::BinaryDataProvider provider(consumer);
        Por::Util::WalkValueFirstGuide guide;
        Por::Util::WalkHierarchy(unit, guide, provider);
        return consumer.collected;
    }

    // The 16 digest bytes.
    inline Bytes OpenSslMd5Digest(const Bytes& bytes)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // EVP_Digest sets `length` to 16 for MD5, and only that part of the larger buffer is
        // returned.
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
        return Bytes(digest, digest + length);
    }

    // Lower-case hexadecimal.
    inline std::string OpenSslMd5(const Bytes& bytes)
    {
        const Bytes digest = OpenSslMd5Digest(bytes);
        return ToHex(digest.data(), digest.size());
    }
}
