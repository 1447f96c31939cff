#include "common/Md5.h"

#include <cstring>

namespace Common
{
    namespace
    {
        inline std::uint32_t Rotate(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

        inline std::uint32_t Word(const std::uint8_t* block, int index)
        {
            std::uint32_t word;
            std::memcpy(&word, block + 4 * index, sizeof word);
            return word;
        }

        // The round functions in the forms with the fewest operations.
#define VQA_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define VQA_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define VQA_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define VQA_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define VQA_MD5_STEP(f, a, b, c, d, k, s, t) \
    (a) += f((b), (c), (d)) + Word(block, k) + (t); \
    (a) = Rotate((a), (s)) + (b)

        // Blocks are processed back to back so the state stays in registers.
        void TransformBlocks(std::uint32_t state[4], const std::uint8_t* block, std::size_t blocks)
        {
            std::uint32_t a = state[0];
            std::uint32_t b = state[1];
            std::uint32_t c = state[2];
            std::uint32_t d = state[3];
            for (; blocks; --blocks, block += 64)
            {
                const std::uint32_t a0 = a;
                const std::uint32_t b0 = b;
                const std::uint32_t c0 = c;
                const std::uint32_t d0 = d;

                VQA_MD5_STEP(VQA_MD5_F, a, b, c, d, 0, 7, 0xd76aa478);
                VQA_MD5_STEP(VQA_MD5_F, d, a, b, c, 1, 12, 0xe8c7b756);
                VQA_MD5_STEP(VQA_MD5_F, c, d, a, b, 2, 17, 0x242070db);
                VQA_MD5_STEP(VQA_MD5_F, b, c, d, a, 3, 22, 0xc1bdceee);
                VQA_MD5_STEP(VQA_MD5_F, a, b, c, d, 4, 7, 0xf57c0faf);
                VQA_MD5_STEP(VQA_MD5_F, d, a, b, c, 5, 12, 0x4787c62a);
                VQA_MD5_STEP(VQA_MD5_F, c, d, a, b, 6, 17, 0xa8304613);
                VQA_MD5_STEP(VQA_MD5_F, b, c, d, a, 7, 22, 0xfd469501);
                VQA_MD5_STEP(VQA_MD5_F, a, b, c, d, 8, 7, 0x698098d8);
                VQA_MD5_STEP(VQA_MD5_F, d, a, b, c, 9, 12, 0x8b44f7af);
                VQA_MD5_STEP(VQA_MD5_F, c, d, a, b, 10, 17, 0xffff5bb1);
                VQA_MD5_STEP(VQA_MD5_F, b, c, d, a, 11, 22, 0x895cd7be);
                VQA_MD5_STEP(VQA_MD5_F, a, b, c, d, 12, 7, 0x6b901122);
                VQA_MD5_STEP(VQA_MD5_F, d, a, b, c, 13, 12, 0xfd987193);
                VQA_MD5_STEP(VQA_MD5_F, c, d, a, b, 14, 17, 0xa679438e);
                VQA_MD5_STEP(VQA_MD5_F, b, c, d, a, 15, 22, 0x49b40821);

                VQA_MD5_STEP(VQA_MD5_G, a, b, c, d, 1, 5, 0xf61e2562);
                VQA_MD5_STEP(VQA_MD5_G, d, a, b, c, 6, 9, 0xc040b340);
                VQA_MD5_STEP(VQA_MD5_G, c, d, a, b, 11, 14, 0x265e5a51);
                VQA_MD5_STEP(VQA_MD5_G, b, c, d, a, 0, 20, 0xe9b6c7aa);
                VQA_MD5_STEP(VQA_MD5_G, a, b, c, d, 5, 5, 0xd62f105d);
                VQA_MD5_STEP(VQA_MD5_G, d, a, b, c, 10, 9, 0x02441453);
                VQA_MD5_STEP(VQA_MD5_G, c, d, a, b, 15, 14, 0xd8a1e681);
                VQA_MD5_STEP(VQA_MD5_G, b, c, d, a, 4, 20, 0xe7d3fbc8);
                VQA_MD5_STEP(VQA_MD5_G, a, b, c, d, 9, 5, 0x21e1cde6);
                VQA_MD5_STEP(VQA_MD5_G, d, a, b, c, 14, 9, 0xc33707d6);
                VQA_MD5_STEP(VQA_MD5_G, c, d, a, b, 3, 14, 0xf4d50d87);
                VQA_MD5_STEP(VQA_MD5_G, b, c, d, a, 8, 20, 0x455a14ed);
                VQA_MD5_STEP(VQA_MD5_G, a, b, c, d, 13, 5, 0xa9e3e905);
                VQA_MD5_STEP(VQA_MD5_G, d, a, b, c, 2, 9, 0xfcefa3f8);
                VQA_MD5_STEP(VQA_MD5_G, c, d, a, b, 7, 14, 0x676f02d9);
                VQA_MD5_STEP(VQA_MD5_G, b, c, d, a, 12, 20, 0x8d2a4c8a);

                VQA_MD5_STEP(VQA_MD5_H, a, b, c, d, 5, 4, 0xfffa3942);
                VQA_MD5_STEP(VQA_MD5_H, d, a, b, c, 8, 11, 0x8771f681);
                VQA_MD5_STEP(VQA_MD5_H, c, d, a, b, 11, 16, 0x6d9d6122);
                VQA_MD5_STEP(VQA_MD5_H, b, c, d, a, 14, 23, 0xfde5380c);
                VQA_MD5_STEP(VQA_MD5_H, a, b, c, d, 1, 4, 0xa4beea44);
                VQA_MD5_STEP(VQA_MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9);
                VQA_MD5_STEP(VQA_MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60);
                VQA_MD5_STEP(VQA_MD5_H, b, c, d, a, 10, 23, 0xbebfbc70);
                VQA_MD5_STEP(VQA_MD5_H, a, b, c, d, 13, 4, 0x289b7ec6);
                VQA_MD5_STEP(VQA_MD5_H, d, a, b, c, 0, 11, 0xeaa127fa);
                VQA_MD5_STEP(VQA_MD5_H, c, d, a, b, 3, 16, 0xd4ef3085);
                VQA_MD5_STEP(VQA_MD5_H, b, c, d, a, 6, 23, 0x04881d05);
                VQA_MD5_STEP(VQA_MD5_H, a, b, c, d, 9, 4, 0xd9d4d039);
                VQA_MD5_STEP(VQA_MD5_H, d, a, b, c, 12, 11, 0xe6db99e5);
                VQA_MD5_STEP(VQA_MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8);
                VQA_MD5_STEP(VQA_MD5_H, b, c, d, a, 2, 23, 0xc4ac5665);

                VQA_MD5_STEP(VQA_MD5_I, a, b, c, d, 0, 6, 0xf4292244);
                VQA_MD5_STEP(VQA_MD5_I, d, a, b, c, 7, 10, 0x432aff97);
                VQA_MD5_STEP(VQA_MD5_I, c, d, a, b, 14, 15, 0xab9423a7);
                VQA_MD5_STEP(VQA_MD5_I, b, c, d, a, 5, 21, 0xfc93a039);
                VQA_MD5_STEP(VQA_MD5_I, a, b, c, d, 12, 6, 0x655b59c3);
                VQA_MD5_STEP(VQA_MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92);
                VQA_MD5_STEP(VQA_MD5_I, c, d, a, b, 10, 15, 0xffeff47d);
                VQA_MD5_STEP(VQA_MD5_I, b, c, d, a, 1, 21, 0x85845dd1);
                VQA_MD5_STEP(VQA_MD5_I, a, b, c, d, 8, 6, 0x6fa87e4f);
                VQA_MD5_STEP(VQA_MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0);
                VQA_MD5_STEP(VQA_MD5_I, c, d, a, b, 6, 15, 0xa3014314);
                VQA_MD5_STEP(VQA_MD5_I, b, c, d, a, 13, 21, 0x4e0811a1);
                VQA_MD5_STEP(VQA_MD5_I, a, b, c, d, 4, 6, 0xf7537e82);
                VQA_MD5_STEP(VQA_MD5_I, d, a, b, c, 11, 10, 0xbd3af235);
                VQA_MD5_STEP(VQA_MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bb);
                VQA_MD5_STEP(VQA_MD5_I, b, c, d, a, 9, 21, 0xeb86d391);

                a += a0;
                b += b0;
                c += c0;
                d += d0;
            }
            state[0] = a;
            state[1] = b;
            state[2] = c;
            state[3] = d;
        }

#undef VQA_MD5_F
#undef VQA_MD5_G
#undef VQA_MD5_H
#undef VQA_MD5_I
#undef VQA_MD5_STEP

        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "MD5 words are read in host order");
    }

    void Md5::Init()
    {
        state[0] = 0x67452301;
        state[1] = 0xEFCDAB89;
        state[2] = 0x98BADCFE;
        state[3] = 0x10325476;
        byteCount = 0;
    }

    void Md5::Transform(std::uint32_t blockState[4], const std::uint8_t block[64])
    {
        TransformBlocks(blockState, block, 1);
    }

    void Md5::Update(const void* data, std::uint32_t length)
    {
        const std::uint8_t* input = static_cast<const std::uint8_t*>(data);
        const std::uint32_t used = static_cast<std::uint32_t>(byteCount % 64);
        byteCount += length;
        if (used != 0)
        {
            const std::uint32_t room = 64 - used;
            if (length < room)
            {
                std::memcpy(buffer + used, input, length);
                return;
            }
            std::memcpy(buffer + used, input, room);
            TransformBlocks(state, buffer, 1);
            input += room;
            length -= room;
        }
        if (length >= 64)
        {
            TransformBlocks(state, input, length / 64);
            input += length & ~63U;
            length &= 63U;
        }
        if (length)
            std::memcpy(buffer, input, length);
    }

    void Md5::Final(std::uint8_t digest[16])
    {
        const std::uint32_t used = static_cast<std::uint32_t>(byteCount % 64);
        buffer[used] = 0x80;
        if (used > 55)
        {
            std::memset(buffer + used + 1, 0, 63 - used);
            TransformBlocks(state, buffer, 1);
            std::memset(buffer, 0, 56);
        }
        else
        {
            std::memset(buffer + used + 1, 0, 55 - used);
        }
        const std::uint64_t bits = byteCount * 8;
        for (int index = 0; index < 8; ++index)
            buffer[56 + index] = static_cast<std::uint8_t>(bits >> (8 * index));
        TransformBlocks(state, buffer, 1);
        for (int word = 0; word < 4; ++word)
        {
            for (int index = 0; index < 4; ++index)
                digest[4 * word + index] = static_cast<std::uint8_t>(state[word] >> (8 * index));
        }
        std::memset(static_cast<void*>(this), 0, sizeof *this);
    }
}
