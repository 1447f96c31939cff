/*
 * Gives item keys equality and a strict order over the same three fields, so an ordered map treats
 * two keys as one exactly when they are equal.
 */
#include "items/ItemKey.h"

namespace Qarn
{
    namespace Zel
    {
        ItemKey::ItemKey() {}

        // Context starts empty; AppendKeyTag fills it later.
        ItemKey::ItemKey(const Common::WString& localID, const std::string& itemType)
            : LocalID(localID), ItemType(itemType)
        {
        }

        bool operator==(const ItemKey& left, const ItemKey& right)
        {
            return left.ItemType == right.ItemType && left.LocalID == right.LocalID && left.Context == right.Context;
        }

        // One three-way comparison per field: char_traits<char> compares as
        // unsigned bytes and char_traits<char16_t> as unsigned units.
        bool operator<(const ItemKey& left, const ItemKey& right)
        {
            // Keeping the sign avoids a second comparison: type "A" sorts before "B" whatever the
            // LocalIDs are.
            const int type = left.ItemType.compare(right.ItemType);
            if (type != 0)
                return type < 0;
            const int localID = left.LocalID.compare(right.LocalID);
            if (localID != 0)
                return localID < 0;
            return left.Context.compare(right.Context) < 0;
        }
    }
}
