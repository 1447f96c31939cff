#include "providers/base/InventoryConstants.h"

#include <gtest/gtest.h>

namespace
{
    TEST(InventoryConstantsTest, GroupKeysKeepTheirMixedCaseAndHaveNoContext)
    {
        const struct
        {
            const Qarn::Zel::ItemKey& key;
            Common::WString localID;
            std::string type;
        } cases[] = {
            {Qarn::Pvk::GetAllMachinesGroupKey(), u"715B0624-FA27-46e5-A2E0-2D30B797775A", "vok::vm::all_machines"},
            {Qarn::Pvk::GetHostsAndClustersGroupKey(), u"3DEE1443-C0EA-4607-832E-29F80D1AA38F",
                "vok::vm::hosts_and_clusters"},
            {Qarn::Pvk::GetWorkstationsGroupKey(), u"0A5C51B9-8BF4-4FF0-840C-753E0E12F6E7", "vok::vm::workstations"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(c.key.LocalID, c.localID);
            EXPECT_EQ(c.key.ItemType, c.type);
            EXPECT_TRUE(c.key.Context.empty());
        }
        EXPECT_EQ(&Qarn::Pvk::GetAllMachinesGroupKey(), &Qarn::Pvk::GetAllMachinesGroupKey());
    }
}
