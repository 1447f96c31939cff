#pragma once

#include "common/Types.h"

#include <cstdint>
#include <string>

namespace Core
{
    // Catalogue templates filled in: each "{n}" becomes argument n. Texts put
    // in are not scanned again.
    Common::WString FormatOneArgument(const Common::WString& text, const Common::WString& a0);
    Common::WString FormatTwoArguments(
        const Common::WString& text, const Common::WString& a0, const Common::WString& a1);
    Common::WString ReplaceTwoArguments(
        const Common::WString& text, const Common::WString& a0, const Common::WString& a1);
    Common::WString FormatThreeArguments(
        const Common::WString& text, const Common::WString& a0, const Common::WString& a1, const Common::WString& a2);

    // "{0}" by the 8-bit argument, each byte widened to one unit.
    Common::WString ReplaceArgument(const Common::WString& text, const std::string& argument);
    // "{0}" by the number's decimal text.
    Common::WString ReplaceNumberArgument(const Common::WString& text, std::uint32_t number);
}
