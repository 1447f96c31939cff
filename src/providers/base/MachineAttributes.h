#pragma once

#include "common/Types.h"
#include "items/Item.h"
#include "items/ItemKey.h"
#include "por/UnitFactory.h"
#include "typemeta/Instance.h"

#include <cstdint>
#include <memory>
#include <vector>

// The item of a virtual machine instance and the pieces that the server and
// cluster items share with it.
namespace Qarn
{
    namespace Pvk
    {
        // Displayed name and path element are the instance's "FullPath"; the
        // data is MakeMachineAttributes.
        std::auto_ptr<Zel::Item> MakeMachineItem(const InstanceManagement::Instance& instance, const Zel::ItemKey& key,
            const std::vector<Zel::ItemKey>& parents, Por::Construction::UnitFactory& factory);
        std::auto_ptr<Por::Construction::Unit> MakeMachineAttributes(
            const InstanceManagement::Instance& instance, Por::Construction::UnitFactory& factory);

        // The platform number of a hypervisor name; 10 for a name or number
        // without a row.
        std::uint16_t VirtualizationTypeCode(const Common::WString& hypervisor);
        // "HostID" or "AgentID" present, whatever their values.
        bool HasAgent(const InstanceManagement::Instance& instance);
        // "AgentIDs", all values of "AgentID"; nothing without one.
        void AddAgentIDs(Por::Construction::Unit& unit, const InstanceManagement::Instance& instance,
            Por::Construction::UnitFactory& factory);
        // "HostVersion" when present, also empty; else "10.0.0".
        Common::WString GetHostVersion(const InstanceManagement::Instance& instance);
        void AddHostVersion(
            Por::Construction::Unit& unit, const Common::WString& version, Por::Construction::UnitFactory& factory);

        // The options of the machines' item type, each true.
        void AddSimultaneousBackupEnabled(Por::Construction::Unit& unit, Por::Construction::UnitFactory& factory);
        void AddSequentialBackupSeparationEnabled(
            Por::Construction::Unit& unit, Por::Construction::UnitFactory& factory);
    }
}
