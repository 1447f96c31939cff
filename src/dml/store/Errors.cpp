#include "dml/store/Errors.h"

#include "common/ErrorParameters.h"
#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"

namespace Dml
{
    namespace
    {
        const std::uint64_t kTraceLevel = 1;
    }

    Common::Error MakeError(std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex)
    {
        return Common::MakeTraceLevelError(lineTag, code, Common::GetMessageText(messageIndex), kTraceLevel);
    }

    Common::Error MakeError(
        std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex, const Common::WString& argument)
    {
        const Common::WString message = Core::FormatOneArgument(Common::GetMessageString(messageIndex), argument);
        return Common::MakeTraceLevelError(lineTag, code, message.c_str(), kTraceLevel);
    }
}
