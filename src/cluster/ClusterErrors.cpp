/*
 * Builds the cluster errors: the message text is fetched from the catalogue by index, filled with
 * one argument where the second overload is used, and thrown as a Common::Error with the caller's
 * tag and code.
 */
#include "cluster/ClusterErrors.h"

#include "common/Error.h"
#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"

namespace ClusterManager
{
    namespace Detail
    {
        void ThrowClusterError(std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex)
        {
            throw Common::Error(lineTag, code, Common::GetMessageText(messageIndex));
        }

        void ThrowClusterError(
            std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex, const Common::WString& argument)
        {
            const Common::WString message = Core::FormatOneArgument(Common::GetMessageString(messageIndex), argument);
            throw Common::Error(lineTag, code, message.c_str());
        }
    }
}
