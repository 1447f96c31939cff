#include "common/SafeClose.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    const char kVariable[] = "QUORVEL_SAFE_CLOSE";

    // Sets the variable (null: unsets it) and reads the mode again; the
    // variable and mode the test started with come back afterwards.
    class SafeCloseTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            const char* value = std::getenv(kVariable);
            m_wasSet = value != nullptr;
            if (value)
                m_saved = value;
        }

        void TearDown() override
        {
            if (m_wasSet)
                setenv(kVariable, m_saved.c_str(), 1);
            else
                unsetenv(kVariable);
            Common::InitSafeCloseMode();
        }

        static void UseSetting(const char* value)
        {
            if (value)
                setenv(kVariable, value, 1);
            else
                unsetenv(kVariable);
            Common::InitSafeCloseMode();
        }

        static int ClosedDescriptor()
        {
            const int fd = open("/dev/null", O_RDONLY);
            close(fd);
            return fd;
        }

    private:
        bool m_wasSet = false;
        std::string m_saved;
    };
}

TEST_F(SafeCloseTest, SettingSelectsTheMode)
{
    const struct
    {
        const char* value;
        Common::SafeCloseMode mode;
    } cases[] = {
        {nullptr, Common::kSafeCloseAbort},
        {"abort", Common::kSafeCloseAbort},
        {"please-abort-now", Common::kSafeCloseAbort},
        {"break", Common::kSafeCloseBreak},
        {"nobreak", Common::kSafeCloseBreak},
        {"abort,break", Common::kSafeCloseBreak},
        {"", Common::kSafeCloseIgnore},
        {"0", Common::kSafeCloseIgnore},
        {"ABORT", Common::kSafeCloseIgnore},
    };
    for (const auto& c : cases)
    {
        UseSetting(c.value);
        EXPECT_EQ(c.mode, Common::GetSafeCloseMode()) << (c.value ? c.value : "unset");
    }
}

TEST_F(SafeCloseTest, ClosesOpenDescriptors)
{
    UseSetting(nullptr);
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, Common::SafeClose(fd));
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));

    std::FILE* stream = std::fopen("/dev/null", "w");
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(0, Common::SafeFclose(stream));
}

TEST_F(SafeCloseTest, DoubleCloseAbortsByDefault)
{
    const int fd = ClosedDescriptor();
    EXPECT_DEATH(
        {
            UseSetting(nullptr);
            Common::SafeClose(fd);
        },
        "");
    EXPECT_DEATH(
        {
            UseSetting("abort");
            Common::SafeClose(fd);
        },
        "");
}

TEST_F(SafeCloseTest, BreakModeRaisesABreakpointTrap)
{
    const int fd = ClosedDescriptor();
    EXPECT_EXIT(
        {
            UseSetting("break");
            Common::SafeClose(fd);
            std::exit(0);
        },
        testing::KilledBySignal(SIGTRAP), "");
}

TEST_F(SafeCloseTest, IgnoreModeReturnsTheFailure)
{
    UseSetting("off");
    const int fd = ClosedDescriptor();
    errno = 0;
    EXPECT_EQ(-1, Common::SafeClose(fd));
    EXPECT_EQ(EBADF, errno);
}

// A stream whose descriptor was closed behind its back is misuse.
TEST_F(SafeCloseTest, FcloseOfAStreamWithAClosedDescriptorIsMisuse)
{
    EXPECT_DEATH(
        {
            UseSetting(nullptr);
            std::FILE* stream = std::fopen("/dev/null", "r");
            close(fileno(stream));
            Common::SafeFclose(stream);
        },
        "");

    UseSetting("off");
    std::FILE* stream = std::fopen("/dev/null", "r");
    ASSERT_NE(nullptr, stream);
    close(fileno(stream));
    errno = 0;
    EXPECT_EQ(EOF, Common::SafeFclose(stream));
    EXPECT_EQ(EBADF, errno);
}

// A flush that fails for want of space is an I/O error the caller handles,
// not a reason to end the process.
TEST_F(SafeCloseTest, FcloseThatFailsToFlushOnlyReports)
{
    UseSetting(nullptr);
    std::FILE* stream = std::fopen("/dev/full", "w");
    ASSERT_NE(nullptr, stream);
    std::fputs("data that cannot be written", stream);
    errno = 0;
    EXPECT_EQ(EOF, Common::SafeFclose(stream));
    EXPECT_EQ(ENOSPC, errno);
}
