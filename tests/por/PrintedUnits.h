#pragma once

#include "common/Text.h"
#include "por/UnitPrinter.h"

#include <string>

namespace Samples
{
    // The printer's text as UTF-8, for comparisons with literals.
    inline std::string Printed(const Por::View::Unit& unit)
    {
        const Common::WString text = Por::Util::PrintUnit(unit);
        std::string bytes;
        Common::Utf16ToUtf8(bytes, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return bytes;
    }
}
