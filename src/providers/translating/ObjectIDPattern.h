#pragma once

#include "por/UnitFactory.h"

#include <memory>

namespace Dml
{
    // A selection of the one stored object whose ObjectID is that of the key
    // object: a copy of it marked "ObjectID", and "PrimaryKey" unless it
    // carries a key trait already.
    std::auto_ptr<Por::Construction::Unit> MakeObjectIDPattern(
        const Por::View::Unit& keyObject, Por::Construction::UnitFactory& factory);
}
