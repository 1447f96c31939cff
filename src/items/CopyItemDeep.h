#pragma once

#include "items/Item.h"
#include "por/UnitFactory.h"

#include <memory>

namespace Qarn
{
    namespace Zel
    {
        // A new read-only item equal to `item` whose data unit is a deep copy
        // made by the factory, shared with no other holder.
        std::auto_ptr<Item> CopyItemDeep(const Item& item, Por::Construction::UnitFactory& factory);
    }
}
