#include "por/ErrorHandler.h"

#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "common/MessageFormat.h"
#include "por/ModuleError.h"

namespace Por
{
    namespace
    {
        const std::uint64_t kPropertyNotFoundTag = 0xB28C8AE39D2422FFULL;
        const std::uint64_t kPropertyErrorTag = 0xB28C8AE39D242309ULL;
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
        throw MakeModuleError(kPropertyErrorTag, kInternalErrorCode, message.c_str(), error);
    }

    ThrowingErrorHandler& GetThrowingErrorHandler()
    {
        static ThrowingErrorHandler handler;
        return handler;
    }
}
