/*
 * Builds an independent copy of an item by reading its parts through the Item interface and
 * deep-copying its data unit.
 */
#include "items/CopyItemDeep.h"

#include "items/ReadOnlyItem.h"
#include "por/UnitCopy.h"

namespace Qarn
{
    namespace Zel
    {
        std::auto_ptr<Item> CopyItemDeep(const Item& item, Por::Construction::UnitFactory& factory)
        {
            std::auto_ptr<Por::View::Unit> data;
            // The shared pointer keeps the source unit alive while it is copied. An item without
            // data gives a copy without data.
            if (const boost::shared_ptr<const Por::View::Unit> source = item.Data())
                data.reset(Por::Util::CopyUnit(*source, factory).release());
            const ItemKey key = item.Key();
            const Common::WString displayedName = item.DisplayedName();
            const std::vector<ItemKey> parents = item.Parents();
            const Common::WString pathElement = item.PathElement();
            return std::auto_ptr<Item>(new ReadOnlyItem(key, pathElement, parents, displayedName, data));
        }
    }
}
