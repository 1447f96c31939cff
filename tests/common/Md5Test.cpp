/*
 * Checks the MD5 context against the RFC 1321 vectors and against OpenSSL. Digest feeds one input
 * in pieces of a chosen size, so the tests can show that the result does not depend on how data is
 * split between Update calls. The last test covers the life cycle: Final clears the context, and
 * Init must run before it is used again.
 */
#include "common/Md5.h"

#include "support/Hex.h"
#include "support/Md5Vectors.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
    std::string Hex(const std::uint8_t digest[16]) { return TestSupport::ToHex(digest, 16); }

    // Feeds the input in pieces of `piece` bytes (0: all at once).
    std::string Digest(const void* data, std::size_t length, std::size_t piece = 0)
    {
        Common::Md5 context;
        context.Init();
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
        // For empty input the loop makes no Update call at all, and Final alone must produce the
        // digest of the empty message.
        if (piece == 0)
            piece = length ? length : 1;
        // Update takes a 32-bit length, so a piece must fit in 32 bits; the last one is cut to
        // what remains.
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
    for (const TestSupport::Md5Vector& vector : TestSupport::kMd5TestSuite)
    {
        // Held as a string for its length. With 55 bytes, the padding byte and the 8-byte length
        // just fill a 64-byte block; 56 bytes need a second one.
        const std::string input = vector.input;
        for (const std::size_t piece : {0U, 1U, 55U, 56U, 63U, 64U})
            EXPECT_EQ(vector.digest, Digest(input.data(), input.size(), piece)) << input << " / " << piece;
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
        // Init is not called here, so the constructor must leave a context that is ready for use.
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
    // The whole object is compared, so no input or state may remain in any of its bytes.
    const std::vector<std::uint8_t> zero(sizeof context, 0);
    EXPECT_EQ(0, std::memcmp(&context, zero.data(), sizeof context));

    // An all-zero context is not the MD5 starting state, so reuse depends on this call.
    context.Init();
    context.Update("abc", 3);
    context.Final(digest);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(digest));
}
