#include "common/MessageFormat.h"

#include "common/Text.h"
#include "common/TokenAnalyzer.h"

#include <initializer_list>

namespace Core
{
    namespace
    {
        Common::WString Format(const Common::WString& text, std::initializer_list<const Common::WString*> arguments)
        {
            static const char* const kPlaceholders[] = {"{0}", "{1}", "{2}"};
            TokenReplacer replacer;
            std::size_t index = 0;
            for (const Common::WString* argument : arguments)
                replacer.SetReplacement(Common::WidenCString(kPlaceholders[index++]), *argument);
            AnalyzeTokens(text, replacer.GetTokens(), replacer);
            return replacer.GetResult();
        }
    }

    Common::WString FormatOneArgument(const Common::WString& text, const Common::WString& a0)
    {
        return Format(text, {&a0});
    }

    Common::WString FormatTwoArguments(
        const Common::WString& text, const Common::WString& a0, const Common::WString& a1)
    {
        return Format(text, {&a0, &a1});
    }

    Common::WString ReplaceTwoArguments(
        const Common::WString& text, const Common::WString& a0, const Common::WString& a1)
    {
        return Format(text, {&a0, &a1});
    }

    Common::WString FormatThreeArguments(
        const Common::WString& text, const Common::WString& a0, const Common::WString& a1, const Common::WString& a2)
    {
        return Format(text, {&a0, &a1, &a2});
    }

    Common::WString ReplaceArgument(const Common::WString& text, const std::string& argument)
    {
        return FormatOneArgument(text, Common::WidenString(argument));
    }

    Common::WString ReplaceNumberArgument(const Common::WString& text, std::uint32_t number)
    {
        return FormatOneArgument(text, Common::FormatUnsigned(number));
    }
}
