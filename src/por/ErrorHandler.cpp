#include "por/ErrorHandler.h"

#include "common/ErrorParameters.h"
#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "common/MessageFormat.h"
#include "por/ModuleError.h"

namespace Por
{
    namespace
    {
        const std::uint64_t kPropertyNotFoundTag = 0xB28C8AE39D2422FFull;
        const std::uint64_t kPropertyErrorTag = 0xB28C8AE39D242309ull;
        const std::uint32_t kPropertyNotFoundCode = 0xFA000D;
        const std::uint32_t kPropertyErrorCode = 0xFA0001;
        const std::uint64_t kTraceLevel = 1;
    }

    void ThrowingErrorHandler::OnPropertyNotFound(const PropertyName& name)
    {
        ThrowModuleError(kPropertyNotFoundTag, kPropertyNotFoundCode, Common::Msg::PorPropertyNotFound,
            Common::WidenCString(name.GetText()));
    }

    void ThrowingErrorHandler::OnPropertyTypeMismatch(
        const PropertyName& name, std::uint32_t expectedKind, std::uint32_t actualKind)
    {
        throw ModuleError(Util::MakePropertyTypeMismatchError(name, expectedKind, actualKind));
    }

    void ThrowingErrorHandler::OnPropertyError(const PropertyName& name, const Common::Error& error)
    {
        const Common::WString message = Core::FormatOneArgument(
            Common::GetMessageString(Common::Msg::PorPropertyProcessingError), Common::WidenCString(name.GetText()));
        Common::Error raised =
            Common::MakeTraceLevelError(kPropertyErrorTag, kPropertyErrorCode, message.c_str(), kTraceLevel);
        raised.SetSubError(error);
        throw ModuleError(raised);
    }

    ThrowingErrorHandler& GetThrowingErrorHandler()
    {
        static ThrowingErrorHandler handler;
        return handler;
    }
}
