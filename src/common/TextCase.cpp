#include "common/Text.h"

#include <unicode/unistr.h>

#include <cstdint>

namespace Common
{
    namespace
    {
        template <class Mapping>
        bool MapCase(WString& text, Mapping mapping)
        {
            if (text.size() > static_cast<std::size_t>(INT32_MAX))
                return false;
            icu::UnicodeString mapped(text.data(), static_cast<int32_t>(text.size()));
            mapping(mapped);
            if (mapped.isBogus())
                return false;
            text.assign(mapped.getBuffer(), static_cast<std::size_t>(mapped.length()));
            return true;
        }
    }

    bool ToLower(WString& text)
    {
        return MapCase(text, [](icu::UnicodeString& value) { value.toLower(); });
    }

    bool ToUpper(WString& text)
    {
        return MapCase(text, [](icu::UnicodeString& value) { value.toUpper(); });
    }
}
