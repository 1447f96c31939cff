#pragma once

#include "items/Item.h"
#include "items/ItemKey.h"
#include "por/UnitFactory.h"
#include "typemeta/Instance.h"

#include <cstdint>
#include <memory>
#include <vector>

// The items of virtualisation server, host and workstation instances and of
// cluster instances; displayed name and path element are the "FullPath".
namespace Qarn
{
    namespace Pvk
    {
        std::auto_ptr<Zel::Item> MakeServerItem(const InstanceManagement::Instance& instance, const Zel::ItemKey& key,
            const std::vector<Zel::ItemKey>& parents, Por::Construction::UnitFactory& factory);
        std::auto_ptr<Zel::Item> MakeClusterItem(const InstanceManagement::Instance& instance, const Zel::ItemKey& key,
            const std::vector<Zel::ItemKey>& parents, Por::Construction::UnitFactory& factory);

        // The serialised form of the list as the field "Root", like a string
        // vector's, with unsigned 16-bit elements.
        std::auto_ptr<Por::Construction::Unit> SerializeU16Vector(
            const std::vector<std::uint16_t>& values, Por::Construction::UnitFactory& factory);
    }
}
