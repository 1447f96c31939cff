#pragma once

#include "items/Errors.h"
#include "items/Item.h"
#include "items/ItemKey.h"
#include "items/ItemKeyTags.h"
#include "items/ItemType.h"
#include "por/UnitFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Items, item types and item keys as they are stored: composites carrying
// the trait "Is" that names the form. 8-bit texts travel widened byte by
// byte and come back as the low byte of each unit, up to the first 0 unit.
namespace Qarn
{
    namespace Zel
    {
        // "ItemType", "LocalID", one property per key tag (name: the GUID
        // text), nil "PrimaryKey", "Is" = "Qarn::Zel::ItemKey".
        std::auto_ptr<Por::Construction::Unit> SerializeItemKey(
            const ItemKey& key, Por::Construction::UnitFactory& factory);
        // Tags are put back into canonical order; traits are not looked at.
        // A property whose name is not GUID text throws 0x14B000B; errors of
        // the property access pass on as they are.
        ItemKey DeserializeItemKey(const Por::View::Unit& unit);
        std::auto_ptr<Por::Construction::Unit> ItemKeysToUnit(
            const std::vector<ItemKey>& keys, Por::Construction::UnitFactory& factory);

        std::auto_ptr<Por::Construction::Unit> ItemTypeToUnit(
            const ItemType& type, Por::Construction::UnitFactory& factory);
        // Parent types come back without repeats, first occurrences kept. Any
        // error while reading throws 0x14B000B with that error as its cause.
        std::auto_ptr<ItemType> UnitToItemType(const Por::View::Unit& unit, Por::Construction::UnitFactory& factory);

        // "FullPath" is the base path, "/" and the path element, or the path
        // element alone for an empty base path.
        std::auto_ptr<Por::Construction::Unit> ItemToUnit(
            const Item& item, const Common::WString& basePath, Por::Construction::UnitFactory& factory);
        // The packed diff (Por::Util::MakePackedDiff) from the first item's
        // form to the second's, both with an empty base path.
        std::auto_ptr<Por::Construction::Unit> MakeItemPatch(
            const Item& oldItem, const Item& newItem, Por::Construction::UnitFactory& factory);
        // A ReadOnlyItem; parents come back without repeats, first occurrences
        // kept, and the data is a copy made by the factory. Any error while
        // reading throws 0x14B000B with that error as its cause.
        std::auto_ptr<Item> UnitToItem(const Por::View::Unit& unit, Por::Construction::UnitFactory& factory);

        // The property of a tag in a stored key is named by the tag's GUID text.
        Por::PropertyName TagPropertyName(const ItemKeyTag& tag);

        // The low byte of each unit, up to the first 0 unit.
        std::string NarrowUnitText(const Common::WString& text);
    }
}
