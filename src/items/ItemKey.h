#pragma once

#include "common/Types.h"

#include <string>

namespace Qarn
{
    namespace Zel
    {
        // A LocalID on its own; std::basic_string<char16_t> orders unit by
        // unit as unsigned values, a proper prefix first.
        typedef Common::WString ItemID;

        // Plain value identifying an item: used as the key of ordered maps,
        // so it stays without virtual operations.
        class ItemKey
        {
        public:
            ItemKey();
            ItemKey(const Common::WString& localID, const std::string& itemType);

            const std::string& Type() const { return ItemType; }

            Common::WString LocalID;
            std::string ItemType;
            // Key tags in their canonical text; only AppendKeyTag writes it.
            std::string Context;
        };

        bool operator==(const ItemKey& left, const ItemKey& right);
        // Type as unsigned bytes, then LocalID as unsigned 16-bit units, then
        // Context; a proper prefix orders first.
        bool operator<(const ItemKey& left, const ItemKey& right);
    }
}
