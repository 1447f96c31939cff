#pragma once

#include "common/Types.h"
#include "por/UnitFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Por
{
    namespace Serialization
    {
        // The unit the serializer makes of the list as the field "Root": an
        // array of 16-bit strings, in order, carrying "IsContainer" = "vector".
        std::auto_ptr<Construction::Unit> SerializeStringVector(
            const std::vector<Common::WString>& entries, Construction::UnitFactory& factory);
        // The same of 8-bit strings, each byte widened to one 16-bit unit.
        std::auto_ptr<Construction::Unit> SerializeStringVector(
            const std::vector<std::string>& entries, Construction::UnitFactory& factory);
        // The same form with one unsigned 16-bit unit per entry.
        std::auto_ptr<Construction::Unit> SerializeNumberVector(
            const std::vector<std::uint16_t>& entries, Construction::UnitFactory& factory);
    }
}
