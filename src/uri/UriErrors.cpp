#include "uri/UriErrors.h"

#include "common/ErrorParameters.h"

namespace UriErrors
{
    namespace
    {
        const Common::ParameterLayout kStringLayout =
            Common::MakeParameterLayout("string,$module", Common::ParameterType::Wide);
        const Common::ParameterLayout kBytesLayout =
            Common::MakeParameterLayout("string,$module", Common::ParameterType::Ansi);
        const Common::ParameterLayout kSymbolLayout =
            Common::MakeParameterLayout("symbol,$module", Common::ParameterType::Wide);
    }

    Common::Error MakeStringError(
        std::uint64_t lineTag, std::uint32_t code, const Common::WChar* message, const Common::WChar* text)
    {
        return Common::MakeParameterError(kStringLayout, lineTag, code, message, {Common::WideParameter(text)});
    }

    Common::Error MakeBytesError(
        std::uint64_t lineTag, std::uint32_t code, const Common::WChar* message, const char* bytes)
    {
        return Common::MakeParameterError(kBytesLayout, lineTag, code, message, {Common::AnsiParameter(bytes)});
    }

    Common::Error MakeSymbolError(
        std::uint64_t lineTag, std::uint32_t code, const Common::WChar* message, const Common::WChar* symbol)
    {
        return Common::MakeParameterError(kSymbolLayout, lineTag, code, message, {Common::WideParameter(symbol)});
    }
}
