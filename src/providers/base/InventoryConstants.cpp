#include "providers/base/InventoryConstants.h"

namespace Qarn
{
    namespace Pvk
    {
        // The LocalIDs are compared as text: their mixed case stays.
        const Zel::ItemKey& GetAllMachinesGroupKey()
        {
            static const Zel::ItemKey key(u"715B0624-FA27-46e5-A2E0-2D30B797775A", kAllMachinesTypeId);
            return key;
        }

        const Zel::ItemKey& GetHostsAndClustersGroupKey()
        {
            static const Zel::ItemKey key(u"3DEE1443-C0EA-4607-832E-29F80D1AA38F", kHostsAndClustersTypeId);
            return key;
        }

        const Zel::ItemKey& GetWorkstationsGroupKey()
        {
            static const Zel::ItemKey key(u"0A5C51B9-8BF4-4FF0-840C-753E0E12F6E7", kWorkstationsTypeId);
            return key;
        }
    }
}
