#pragma once

#include "common/Guid.h"
#include "common/Types.h"
#include "por/UnitFactory.h"
#include "typemeta/Instance.h"

#include <cstdint>
#include <string>
#include <vector>

// What item providers add to item data and type extensions about the managed
// instances behind them.
namespace Qarn
{
    namespace Zel
    {
        struct InstanceReference
        {
            // With addIdAsName the ID text is the one alternative name.
            InstanceReference(const Common::Guid& instanceID, std::uint32_t instanceType, bool addIdAsName);

            Common::Guid InstanceID;
            std::uint32_t InstanceType;
            std::vector<Common::WString> AlternativeNames;
        };

        struct InstanceTypeInfo
        {
            InstanceTypeInfo(const std::string& resolveRoot, const Common::WString& alternativeTypeName,
                const std::vector<std::string>& instanceOf);

            std::string ResolveRoot;
            Common::WString AlternativeTypeName;
            std::vector<std::string> InstanceOf;
        };

        // "InstanceID" (a GUID carrying the nil traits "ForeignKey" and
        // "Instance"), "InstanceType", and the names, if any, as the item's
        // alternative names.
        void AddInstanceReference(Por::Construction::Unit& target, const InstanceReference& reference,
            Por::Construction::UnitFactory& factory);
        // The instance's reference without names, then "LastBackup" with its
        // "Date" and "Status".
        void AddLastBackupAttribute(Por::Construction::Unit& target, const InstanceManagement::Instance& instance,
            Por::Construction::UnitFactory& factory);
        // "IsInstanceIn", then the resolve root and the type alternative name.
        void AddInstanceTypeTraits(
            Por::Construction::Unit& extensions, const InstanceTypeInfo& info, Por::Construction::UnitFactory& factory);
    }
}
