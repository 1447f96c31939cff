// Reads arbitrary bytes as an error chain, asks every record all it answers,
// and checks that what was read writes and reads back unchanged.
#include "common/ErrorChain.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{
    void Inspect(const Common::Error& chain)
    {
        for (Common::Error record = chain; !record.IsEmpty(); record = record.GetSubError())
        {
            (void)record.GetMessage();
            const std::string names = record.GetParameterNames();
            std::string::size_type start = 0;
            while (start <= names.size())
            {
                const std::string::size_type end = std::min(names.find(',', start), names.size());
                const std::string name = names.substr(start, end - start);
                (void)record.GetNumberParameter(name.c_str());
                if (const char* ansi = record.GetAnsiParameter(name.c_str()))
                    (void)std::strlen(ansi);
                if (const Common::WChar* wide = record.GetWideParameter(name.c_str()))
                    (void)std::char_traits<Common::WChar>::length(wide);
                start = end + 1;
            }
        }
    }

    std::string Write(const Common::Error& chain)
    {
        std::uint32_t length = 0;
        std::unique_ptr<std::uint8_t[]> bytes(Common::WriteErrorChain(chain, length));
        return std::string(reinterpret_cast<const char*>(bytes.get()), length);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    Common::Error chain;
    Common::ReadErrorChain(chain, data, static_cast<std::uint32_t>(size));
    Inspect(chain);

    const std::string written = Write(chain);
    Common::Error again;
    Common::ReadErrorChain(again, reinterpret_cast<const std::uint8_t*>(written.data()),
        static_cast<std::uint32_t>(written.size()));
    if (Write(again) != written)
        __builtin_trap();
    return 0;
}
