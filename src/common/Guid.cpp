#include "common/Guid.h"

#include "common/SafeClose.h"
#include "common/Text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace Common
{
    namespace
    {
        // The format's conversions are given exactly the types they name, so
        // that the text form is right at any width of long.
        const char kGuidFormat[] = "%08lX-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X";
        const char kGuidScanFormat[] = "%8lX-%4hX-%4hX-%2X%2X-%2X%2X%2X%2X%2X%2X";

        bool IsSeparator(char c) { return c == '-' || c == ' '; }

        bool IsNameCharacter(char c)
        {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        }

        // The 36 characters of the unbraced shape, from `text`.
        bool HasGuidShape(const char* text)
        {
            for (int position = 0; position < 36; ++position)
            {
                const bool separator = position == 8 || position == 13 || position == 18 || position == 23;
                if (separator ? !IsSeparator(text[position]) : !IsNameCharacter(text[position]))
                    return false;
            }
            return true;
        }

        // The device is opened once per process, by the first caller.
        class RandomDevice
        {
        public:
            RandomDevice() : m_fd(open("/dev/urandom", O_RDONLY))
            {
                if (m_fd >= 0)
                    fcntl(m_fd, F_SETFD, FD_CLOEXEC);
            }

            ~RandomDevice()
            {
                if (m_fd >= 0)
                {
                    SafeClose(m_fd);
                    m_fd = -1;
                }
            }

            int GetDescriptor() const { return m_fd; }

        private:
            int m_fd;
        };
    }

    char* FormatGuid(char* buffer, const Guid& guid)
    {
        if (!buffer)
            return buffer;
        std::snprintf(buffer, kGuidTextSize, kGuidFormat, static_cast<unsigned long>(guid.Data1),
            static_cast<unsigned short>(guid.Data2), static_cast<unsigned short>(guid.Data3),
            static_cast<unsigned>(guid.Data4[0]), static_cast<unsigned>(guid.Data4[1]),
            static_cast<unsigned>(guid.Data4[2]), static_cast<unsigned>(guid.Data4[3]),
            static_cast<unsigned>(guid.Data4[4]), static_cast<unsigned>(guid.Data4[5]),
            static_cast<unsigned>(guid.Data4[6]), static_cast<unsigned>(guid.Data4[7]));
        return buffer;
    }

    std::string GuidToString(const Guid& guid)
    {
        char buffer[kGuidTextSize];
        return FormatGuid(buffer, guid);
    }

    WString GuidToWideString(const Guid& guid)
    {
        char buffer[kGuidTextSize];
        return WidenCString(FormatGuid(buffer, guid));
    }

    bool GuidFromString(Guid& out, const char* text)
    {
        if (!text || text[0] == '{')
            return false;
        unsigned long data1 = 0;
        unsigned short data2 = 0;
        unsigned short data3 = 0;
        unsigned int data4[8] = {};
        const int fields = std::sscanf(text, kGuidScanFormat, &data1, &data2, &data3, &data4[0], &data4[1], &data4[2],
            &data4[3], &data4[4], &data4[5], &data4[6], &data4[7]);
        if (fields != 11)
            return false;
        out.Data1 = static_cast<std::uint32_t>(data1);
        out.Data2 = data2;
        out.Data3 = data3;
        for (int index = 0; index < 8; ++index)
            out.Data4[index] = static_cast<std::uint8_t>(data4[index]);
        return true;
    }

    bool IsGuidText(const char* text)
    {
        if (!text)
            return false;
        if (text[0] != '{')
            return HasGuidShape(text) && text[36] == '\0';
        return HasGuidShape(text + 1) && text[37] == '}' && text[38] == '\0';
    }

    bool GenerateGuid(Guid& out, std::int32_t kind)
    {
        if (kind != 0)
            return false;
        Guid guid;
        GetRandomBytes(&guid, sizeof guid);
        guid.Data4[0] = static_cast<std::uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
        guid.Data3 = static_cast<std::uint16_t>((guid.Data3 & 0x0FFF) | 0x4000);
        out = guid;
        return true;
    }

    bool GetRandomBytes(void* buffer, std::uint32_t count)
    {
        static RandomDevice device;
        if (count == 0)
            return true;
        std::uint32_t filled = 0;
        if (device.GetDescriptor() >= 0)
            filled = Detail::ReadFully(device.GetDescriptor(), buffer, count);
        if (filled < count)
            Detail::FillFromFallbackGenerator(static_cast<unsigned char*>(buffer) + filled, count - filled);
        return true;
    }

    namespace Detail
    {
        std::uint32_t ReadFully(int fd, void* buffer, std::uint32_t count)
        {
            unsigned char* position = static_cast<unsigned char*>(buffer);
            std::uint32_t filled = 0;
            while (filled < count)
            {
                const ssize_t result = read(fd, position + filled, count - filled);
                if (result < 0 && errno == EINTR)
                    continue;
                // The device never ends; an end of file is a failure too.
                if (result <= 0)
                    break;
                filled += static_cast<std::uint32_t>(result);
            }
            return filled;
        }

        void FillFromFallbackGenerator(void* buffer, std::uint32_t count)
        {
            // Once per process: a forked child must not repeat its parent's
            // sequence, nor two processes started in the same second each other's.
            static std::atomic<pid_t> seededFor(0);
            const pid_t pid = getpid();
            if (seededFor.load(std::memory_order_relaxed) != pid)
            {
                timeval now = {};
                gettimeofday(&now, nullptr);
                const unsigned seed = static_cast<unsigned>(std::time(nullptr)) ^
                    static_cast<unsigned>(now.tv_usec) * 2654435761U ^ static_cast<unsigned>(pid) << 16 ^
                    static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&now));
                std::srand(seed);
                seededFor.store(pid, std::memory_order_relaxed);
            }
            unsigned char* bytes = static_cast<unsigned char*>(buffer);
            for (std::uint32_t index = 0; index < count; ++index)
                bytes[index] = static_cast<unsigned char>(std::rand());
        }
    }
}
