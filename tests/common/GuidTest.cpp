/*
 * Checks GUID text conversion, ordering and generation, together with the byte sources underneath.
 * Fixed patterns such as CountingGuid and Filled make byte order and stray writes visible, while
 * random GUIDs test the round trip. The lower-level tests drive ReadFully through pipes and
 * signals and compare the fallback generator across forked processes. The signal test changes the
 * process-wide SIGUSR1 handler and restores it before it ends.
 */
#include "common/Guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

using Common::Guid;

namespace
{
    // Byte n holds the value n, so the printed digits show which memory byte each came from.
    Guid CountingGuid()
    {
        Guid guid;
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&guid);
        for (int index = 0; index < 16; ++index)
            bytes[index] = static_cast<unsigned char>(index);
        return guid;
    }

    // The first three fields print as little-endian numbers, so bytes 00 01 02 03 read 03020100.
    // The last eight bytes print in memory order.
    const char kCountingText[] = "03020100-0504-0706-0809-0A0B0C0D0E0F";

    Guid Filled(unsigned char value)
    {
        Guid guid;
        std::memset(&guid, value, sizeof guid);
        return guid;
    }
}

TEST(GuidTest, TextFormFollowsFieldByteOrder)
{
    const Guid guid = CountingGuid();
    // One byte more than the formatter may use, filled with 'x' to reveal a write past the end.
    // kGuidTextSize includes the terminator.
    char buffer[Common::kGuidTextSize + 1];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(buffer, Common::FormatGuid(buffer, guid));
    EXPECT_STREQ(kCountingText, buffer);
    EXPECT_EQ('x', buffer[Common::kGuidTextSize]);
    EXPECT_EQ(nullptr, Common::FormatGuid(nullptr, guid));

    EXPECT_EQ(kCountingText, Common::GuidToString(guid));
    EXPECT_EQ(Common::WString(u"03020100-0504-0706-0809-0A0B0C0D0E0F"), Common::GuidToWideString(guid));

    // All bits set would expose sign extension of a byte, and all zeros would expose dropped
    // leading zeros.
    const Guid high = Filled(0xFF);
    EXPECT_EQ("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", Common::GuidToString(high));
    EXPECT_EQ("00000000-0000-0000-0000-000000000000", Common::GuidToString(Filled(0)));
}

TEST(GuidTest, ParseAcceptsEitherCaseAndIgnoresTrailingText)
{
    for (const char* text : {"03020100-0504-0706-0809-0A0B0C0D0E0F", "03020100-0504-0706-0809-0a0b0c0d0e0f",
             "03020100-0504-0706-0809-0A0B0C0D0E0F}", "03020100-0504-0706-0809-0A0B0C0D0E0Fxyz"})
    {
        // Filled with a value that does not occur in the expected GUID, so a byte the parser left
        // unwritten would show.
        Guid parsed = Filled(0xEE);
        EXPECT_TRUE(Common::GuidFromString(parsed, text)) << text;
        EXPECT_TRUE(parsed == CountingGuid()) << text;
    }

    Guid random;
    for (int round = 0; round < 50; ++round)
    {
        Common::GenerateGuid(random, 0);
        Guid parsed = Filled(0);
        ASSERT_TRUE(Common::GuidFromString(parsed, Common::GuidToString(random).c_str()));
        ASSERT_TRUE(parsed == random);
    }
}

TEST(GuidTest, ParseRefusesOtherShapesAndLeavesTheGuidAlone)
{
    for (const char* text : {"{03020100-0504-0706-0809-0A0B0C0D0E0F}", "{03020100-0504-0706-0809-0A0B0C0D0E0F", "",
             "03020100", "03020100-0504-0706-0809-0A0B0C0D0E", "03020100-0504-0706-08090A0B0C0D0E0F",
             "03020100 0504 0706 0809 0A0B0C0D0E0F", "0302010G-0504-0706-0809-0A0B0C0D0E0F",
             "03020100-0504-0706-0809-0A0B0C0D0EZZ"})
    {
        // The last text above fails in its final byte, after fifteen good ones. The parser must
        // therefore finish reading before it stores anything.
        Guid parsed = Filled(0xEE);
        EXPECT_FALSE(Common::GuidFromString(parsed, text)) << text;
        EXPECT_TRUE(parsed == Filled(0xEE)) << text;
    }
    Guid parsed = Filled(0xEE);
    EXPECT_FALSE(Common::GuidFromString(parsed, nullptr));
}

// The check covers length, separators and character class, not hex digits: Z passes, and a
// separator may be a dash or a space. Braces count only as a pair, with nothing after them.
// Passing does not mean GuidFromString will parse the text: it refuses the braced form accepted
// here.
TEST(GuidTest, IsGuidTextChecksShapeOnly)
{
    const struct
    {
        const char* text;
        bool accepted;
    } cases[] = {
        {"03020100-0504-0706-0809-0A0B0C0D0E0F", true},
        {"03020100-0504-0706-0809-0a0b0c0d0e0f", true},
        {"{03020100-0504-0706-0809-0A0B0C0D0E0F}", true},
        {"ZZZZZZZZ ZZZZ ZZZZ ZZZZ ZZZZZZZZZZZZ", true},
        {"zzzzzzzz-zzzz zzzz-zzzz zzzzzzzzzzzz", true},
        {"ZZZZZZZZ ZZZZ ZZZZ ZZZZ ZZZZZZZZZZZZ ", false},
        {"{03020100-0504-0706-0809-0A0B0C0D0E0F", false},
        {"{03020100-0504-0706-0809-0A0B0C0D0E0F}x", false},
        {"03020100-0504-0706-0809-0A0B0C0D0E0F}", false},
        {"03020100-0504-0706-0809-0A0B0C0D0E0", false},
        {"0302010-00504-0706-0809-0A0B0C0D0E0F", false},
        {"03020100_0504-0706-0809-0A0B0C0D0E0F", false},
        {"03020100-0504-0706-0809-0A0B0C0D0E_F", false},
        {"03020100-0504-0706-0809-0A0B0C0D0E\xC3\xA9", false},
        {"", false},
        {"{", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.accepted, Common::IsGuidText(c.text)) << (c.text ? c.text : "null");
}

TEST(GuidTest, GeneratedGuidsAreVersionFourAndDistinct)
{
    std::set<std::string> seen;
    for (int round = 0; round < 1000; ++round)
    {
        Guid guid;
        ASSERT_TRUE(Common::GenerateGuid(guid, 0));
        const std::string text = Common::GuidToString(guid);
        // Position 14 is the first digit of the third group and holds the version. Position 19
        // opens the fourth group, where the variant bits 10 leave 8, 9, A or B.
        ASSERT_EQ('4', text[14]) << text;
        ASSERT_NE(std::string::npos, std::string("89AB").find(text[19])) << text;
        seen.insert(text);
    }
    EXPECT_EQ(1000U, seen.size());

    Guid unchanged = Filled(0x5A);
    // A nonzero second argument makes generation fail and leaves the GUID as it was.
    EXPECT_FALSE(Common::GenerateGuid(unchanged, 1));
    EXPECT_TRUE(unchanged == Filled(0x5A));
}

TEST(GuidTest, OrderIsNumericAndMatchesTheTextOrder)
{
    Guid small = Filled(0);
    Guid large = Filled(0);
    // In memory the small value starts 01 00 and the large one 00 01, so a plain byte comparison
    // would order them the wrong way round.
    small.Data1 = 0x00000001;
    large.Data1 = 0x00000100;
    EXPECT_TRUE(small < large);
    EXPECT_FALSE(large < small);
    // std::sort needs a strict order, in which no value is less than itself.
    EXPECT_FALSE(small < small);

    // Data4 compares from byte 8 on, as the text reads.
    Guid first = Filled(0);
    Guid second = Filled(0);
    first.Data4[7] = 0xFF;
    second.Data4[0] = 0x01;
    EXPECT_TRUE(first < second);

    // Each word has its bytes reversed and the first becomes the upper half: 0x03020100 gives
    // 0x00010203, and 0x07060504 gives 0x04050607.
    EXPECT_EQ(0x0001020304050607ULL, Common::ByteOrderKey64(0x03020100, 0x07060504));

    std::mt19937 engine(7);
    std::vector<Guid> guids(300);
    for (Guid& guid : guids)
    {
        // The bytes drawn are 0, 0x7F and 0xFE. The last would be negative as a signed char, so a
        // signed comparison would fail here.
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&guid);
        // Few distinct byte values, so that many fields tie.
        for (int index = 0; index < 16; ++index)
            bytes[index] = static_cast<unsigned char>(engine() % 3 * 0x7F);
    }
    std::vector<Guid> byValue = guids;
    std::sort(byValue.begin(), byValue.end());
    std::vector<std::string> byText;
    for (const Guid& guid : guids)
        byText.push_back(Common::GuidToString(guid));
    // Fixed-width upper-case hex sorts like the numbers it spells, since digits come before
    // letters in ASCII. That makes the text order a valid reference.
    std::sort(byText.begin(), byText.end());
    for (std::size_t index = 0; index < guids.size(); ++index)
        ASSERT_EQ(byText[index], Common::GuidToString(byValue[index])) << index;
}

TEST(GuidTest, RandomBytesFillExactlyTheBuffer)
{
    unsigned char buffer[40];
    std::memset(buffer, 0xCC, sizeof buffer);
    // A request for no bytes succeeds, and the guards checked below cover it too.
    EXPECT_TRUE(Common::GetRandomBytes(buffer + 4, 0));
    EXPECT_TRUE(Common::GetRandomBytes(buffer + 4, 32));
    EXPECT_EQ(0xCC, buffer[3]);
    EXPECT_EQ(0xCC, buffer[36]);

    std::memset(buffer, 0xCC, sizeof buffer);
    Common::Detail::FillFromFallbackGenerator(buffer + 4, 32);
    EXPECT_EQ(0xCC, buffer[3]);
    EXPECT_EQ(0xCC, buffer[36]);
    // The fill must have changed something: not all 32 bytes may still hold the guard value.
    EXPECT_NE(32, std::count(buffer + 4, buffer + 36, 0xCC));
}

TEST(GuidTest, ReadFullyStopsAtEndOfFileInsteadOfSpinning)
{
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    ASSERT_EQ(5, write(pipeFds[1], "12345", 5));
    // With the write end closed, the read after the fifth byte reports end of file. Left open, it
    // would block.
    close(pipeFds[1]);
    char buffer[16] = {};
    EXPECT_EQ(5U, Common::Detail::ReadFully(pipeFds[0], buffer, sizeof buffer));
    // The zeroed buffer supplies the terminator behind the five bytes.
    EXPECT_STREQ("12345", buffer);
    close(pipeFds[0]);

    // A failing descriptor counts as nothing read.
    EXPECT_EQ(0U, Common::Detail::ReadFully(-1, buffer, sizeof buffer));
}

namespace
{
    // An empty handler is needed: the default action of SIGUSR1 ends the process, and an ignored
    // signal would not interrupt the read.
    void IgnoreSignal(int) {}
}

TEST(GuidTest, ReadFullyRetriesInterruptedReads)
{
    struct sigaction action = {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read fails with EINTR
    struct sigaction previous = {};
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &previous));

    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    // The signal is aimed at this thread, the one blocked in read. Sent to the process, it could
    // be delivered to the writer instead.
    const pthread_t reader = pthread_self();
    std::thread writer([&] {
        for (int round = 0; round < 5; ++round)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pthread_kill(reader, SIGUSR1);
        }
        // The data arrives in any case, so the reader never waits for ever.
        (void)!write(pipeFds[1], "0123456789abcdef", 16);
    });
    char buffer[16] = {};
    const std::uint32_t read = Common::Detail::ReadFully(pipeFds[0], buffer, sizeof buffer);
    // Joined before the old handler returns, so that no late signal can meet the default action.
    writer.join();
    sigaction(SIGUSR1, &previous, nullptr);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_EQ(16U, read);
    EXPECT_EQ(0, std::memcmp(buffer, "0123456789abcdef", 16));
}

// Without the device, processes started together, forked children included,
// must not repeat each other's sequence.
TEST(GuidTest, FallbackGeneratorDiffersBetweenProcesses)
{
    // Using the generator before the fork gives the children an already started state to inherit,
    // which is the case that could repeat.
    unsigned char parent[16];
    Common::Detail::FillFromFallbackGenerator(parent, sizeof parent);

    std::vector<std::vector<unsigned char>> children;
    for (int child = 0; child < 2; ++child)
    {
        int pipeFds[2];
        ASSERT_EQ(0, pipe(pipeFds));
        const pid_t pid = fork();
        ASSERT_NE(-1, pid);
        if (pid == 0)
        {
            unsigned char bytes[16];
            Common::Detail::FillFromFallbackGenerator(bytes, sizeof bytes);
            // _exit skips the exit handlers and stream buffers copied from the parent, which would
            // otherwise run or be flushed twice.
            _exit(write(pipeFds[1], bytes, sizeof bytes) == 16 ? 0 : 1);
        }
        // The parent drops its write end so that a child that dies early gives end of file, not an
        // endless wait.
        close(pipeFds[1]);
        std::vector<unsigned char> bytes(16);
        EXPECT_EQ(16U, Common::Detail::ReadFully(pipeFds[0], bytes.data(), 16));
        close(pipeFds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        children.push_back(bytes);
    }
    unsigned char next[16];
    // The parent's next block is what a child would have produced had it merely continued the
    // inherited sequence.
    Common::Detail::FillFromFallbackGenerator(next, sizeof next);
    EXPECT_NE(children[0], children[1]);
    EXPECT_NE(children[0], std::vector<unsigned char>(next, next + 16));
    EXPECT_NE(children[1], std::vector<unsigned char>(next, next + 16));
}
