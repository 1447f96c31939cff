#include "por/ModuleError.h"

#include "common/ErrorParameters.h"
#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "common/Trace.h"
#include "common/MessageFormat.h"
#include "por/ValueTypes.h"

namespace Por
{
    namespace
    {
        const std::uint64_t kTypeMismatchTag = 0x40B7F506922567F4ULL;
        const std::uint64_t kPropertyTypeMismatchTag = 0x40B7F506922567FAULL;
        const std::uint64_t kValueTypeMismatchTag = 0x40B7F506922567EAULL;

        const std::size_t kKindNameSize = 17;
        const char kKindNames[Kind::None][kKindNameSize] = {"nil", "boolean", "byte", "sbyte", "word", "sword", "dword",
            "sdword", "qword", "sqword", "double", "blob", "guid", "string", "error", "array", "composite"};
    }

    ModuleError::ModuleError(const Common::Error& error) : Common::Error(error) {}

    ModuleError MakeModuleError(
        std::uint64_t lineTag, std::uint32_t code, const Common::WChar* message, const Common::Error& cause)
    {
        Common::Error raised = Common::MakeTraceLevelError(lineTag, code, message, Common::kTraceDebug);
        raised.SetSubError(cause);
        return ModuleError(raised);
    }

    void ThrowModuleError(std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex)
    {
        throw ModuleError(
            Common::MakeTraceLevelError(lineTag, code, Common::GetMessageText(messageIndex), Common::kTraceDebug));
    }

    void ThrowModuleError(
        std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex, const Common::WString& argument)
    {
        const Common::WString message = Core::FormatOneArgument(Common::GetMessageString(messageIndex), argument);
        throw ModuleError(Common::MakeTraceLevelError(lineTag, code, message.c_str(), Common::kTraceDebug));
    }

    void ThrowModuleError(std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex,
        const Common::WString& argument0, const Common::WString& argument1)
    {
        const Common::WString message =
            Core::FormatTwoArguments(Common::GetMessageString(messageIndex), argument0, argument1);
        throw ModuleError(Common::MakeTraceLevelError(lineTag, code, message.c_str(), Common::kTraceDebug));
    }

    namespace Util
    {
        Common::WString GetValueTypeName(std::uint32_t kindIndex)
        {
            if (kindIndex >= Kind::None)
                return Common::FormatUnsigned(kindIndex);
            return Common::WidenString(kKindNames[kindIndex]);
        }

        Common::Error MakeTypeMismatchError(std::uint32_t expectedKind, std::uint32_t actualKind)
        {
            const Common::WString message =
                Core::FormatTwoArguments(Common::GetMessageString(Common::Msg::PorTypeMismatch),
                    GetValueTypeName(expectedKind), GetValueTypeName(actualKind));
            return Common::MakeTraceLevelError(
                kTypeMismatchTag, kTypeMismatchCode, message.c_str(), Common::kTraceDebug);
        }

        void ThrowTypeMismatch(std::uint32_t expectedKind, std::uint32_t actualKind)
        {
            throw ModuleError(MakeTypeMismatchError(expectedKind, actualKind));
        }

        Common::Error MakePropertyTypeMismatchError(
            const PropertyName& name, std::uint32_t expectedKind, std::uint32_t actualKind)
        {
            const Common::WString message =
                Core::FormatThreeArguments(Common::GetMessageString(Common::Msg::PorPropertyTypeMismatch),
                    Common::WidenString(name.GetText()), GetValueTypeName(expectedKind), GetValueTypeName(actualKind));
            return Common::MakeTraceLevelError(
                kPropertyTypeMismatchTag, kTypeMismatchCode, message.c_str(), Common::kTraceDebug);
        }

        void ThrowValueTypeMismatch()
        {
            ThrowModuleError(kValueTypeMismatchTag, kTypeMismatchCode, Common::Msg::PorStructureMismatch);
        }
    }
}
