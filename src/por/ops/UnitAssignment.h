#pragma once

#include "por/ModuleError.h"
#include "por/UnitFactory.h"

#include <cstdint>

namespace Por
{
    namespace Util
    {
        // Writes the source's values into the destination in place, after a
        // dry run over the whole tree: kinds and traits of the destination
        // never change, properties are neither added nor removed, arrays are
        // replaced whole by copies made with the factory. A refused
        // assignment (0xFA0010, 0xFA0011, 0xFA0012) writes nothing. The
        // source must be neither the destination nor inside it.
        void AssignUnit(Modification::Unit& destination, const View::Unit& source, Construction::UnitFactory& factory);
    }
}
