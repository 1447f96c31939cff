#include "common/Md5.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
    std::string Hex(const std::uint8_t digest[16])
    {
        char text[33];
        for (int index = 0; index < 16; ++index)
            std::snprintf(text + 2 * index, 3, "%02x", digest[index]);
        return text;
    }

    // Feeds the input in pieces of `piece` bytes (0: all at once).
    std::string Digest(const void* data, std::size_t length, std::size_t piece = 0)
    {
        Common::Md5 context;
        context.Init();
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
        if (piece == 0)
            piece = length ? length : 1;
        for (std::size_t offset = 0; offset < length; offset += piece)
            context.Update(bytes + offset, static_cast<std::uint32_t>(std::min(piece, length - offset)));
        std::uint8_t digest[16];
        context.Final(digest);
        return Hex(digest);
    }

    std::string OpenSslDigest(const void* data, std::size_t length)
    {
        std::uint8_t digest[16];
        unsigned int size = 0;
        EXPECT_EQ(1, EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr));
        return Hex(digest);
    }
}

// RFC 1321, appendix A.5.
TEST(Md5Test, RfcTestSuiteWholeAndInPieces)
{
    const struct
    {
        std::string input;
        const char* digest;
    } suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& vector : suite)
    {
        for (const std::size_t piece : {0u, 1u, 55u, 56u, 63u, 64u})
            EXPECT_EQ(vector.digest, Digest(vector.input.data(), vector.input.size(), piece)) << vector.input << " / " << piece;
    }
}

// Lengths around the padding edges (55/56 bytes in the last block) and
// random piece sizes, against OpenSSL.
TEST(Md5Test, MatchesOpenSslOnRandomData)
{
    std::mt19937 engine(42);
    std::vector<std::uint8_t> data(4096 + 200);
    for (auto& byte : data)
        byte = static_cast<std::uint8_t>(engine());

    for (std::size_t length = 0; length <= 1000; ++length)
        ASSERT_EQ(OpenSslDigest(data.data(), length), Digest(data.data(), length)) << length;

    std::uniform_int_distribution<std::size_t> pieceSize(1, 130);
    for (int round = 0; round < 200; ++round)
    {
        const std::size_t length = engine() % data.size();
        Common::Md5 context;
        for (std::size_t offset = 0; offset < length;)
        {
            const std::size_t piece = std::min(pieceSize(engine), length - offset);
            context.Update(data.data() + offset, static_cast<std::uint32_t>(piece));
            offset += piece;
        }
        std::uint8_t digest[16];
        context.Final(digest);
        ASSERT_EQ(OpenSslDigest(data.data(), length), Hex(digest)) << length;
    }
}

TEST(Md5Test, FinalWipesTheContextAndInitRestartsIt)
{
    Common::Md5 context;
    context.Update("abc", 3);
    std::uint8_t digest[16];
    context.Final(digest);
    const std::vector<std::uint8_t> zero(sizeof context, 0);
    EXPECT_EQ(0, std::memcmp(&context, zero.data(), sizeof context));

    context.Init();
    context.Update("abc", 3);
    context.Final(digest);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(digest));
}
