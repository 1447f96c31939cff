/*
 * Builds the layer's error records from a code, a site tag and a catalogue text, traced at debug
 * level. The specific helpers pick the code and message and go through one of the two MakeError
 * overloads, depending on whether the text takes an argument.
 */
#include "dml/store/Errors.h"

#include "common/ErrorParameters.h"
#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"
#include "common/Trace.h"
#include "por/UnitPrinter.h"

namespace Dml
{
    namespace
    {
        // These two tags belong to the helpers, so errors from different callers carry the same
        // one; MakeOperationNotSupportedError takes its tag from the caller instead.
        const std::uint64_t kObjectExistsTag = 0x5B0E7C2A91D4F360ULL;
        const std::uint64_t kObjectNotFoundTag = 0x5B0E7C2A91D4F37BULL;
    }

    Common::Error MakeError(std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex)
    {
        return Common::MakeTraceLevelError(lineTag, code, Common::GetMessageText(messageIndex), Common::kTraceDebug);
    }

    Common::Error MakeError(
        std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex, const Common::WString& argument)
    {
        // Kept in a local so that the pointer from c_str() stays valid throughout the call below.
        const Common::WString message = Core::FormatOneArgument(Common::GetMessageString(messageIndex), argument);
        return Common::MakeTraceLevelError(lineTag, code, message.c_str(), Common::kTraceDebug);
    }

    Common::Error MakeObjectExistsError(const Por::View::Unit& object)
    {
        return MakeError(
            kObjectExistsTag, kObjectExistsCode, Common::Msg::DmlObjectAlreadyExists, Por::Util::PrintUnit(object));
    }

    Common::Error MakeObjectNotFoundError(const Por::View::Unit& key)
    {
        return MakeError(
            kObjectNotFoundTag, kObjectNotFoundCode, Common::Msg::DmlObjectNotFound, Por::Util::PrintUnit(key));
    }

    Common::Error MakeOperationNotSupportedError(std::uint64_t lineTag)
    {
        return MakeError(lineTag, kFailureCode, Common::Msg::DmlOperationNotSupported);
    }
}
