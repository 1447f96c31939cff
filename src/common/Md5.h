#pragma once

#include <cstdint>

namespace Common
{
    // An MD5 context (RFC 1321), used by one thread at a time.
    struct Md5
    {
        std::uint32_t state[4];
        std::uint64_t byteCount;
        std::uint8_t buffer[64];

        Md5() { Init(); }

        void Init();
        void Update(const void* data, std::uint32_t length);
        // Writes the digest and wipes the context; Init before reusing it.
        void Final(std::uint8_t digest[16]);

        // The compression of one 64-byte block.
        static void Transform(std::uint32_t state[4], const std::uint8_t block[64]);
    };
}
