#pragma once

#include "common/Guid.h"
#include "por/Construction.h"
#include "por/UnitFactory.h"
#include "serialization/OptionalType.h"

#include <memory>
#include <vector>

// The selection of stored cluster objects by cluster type.
namespace ClusterManager
{
    // "ClusterID" and "ClusterTypeID" when given, always "IsAggregated",
    // "HostId" when given and not aggregated.
    std::auto_ptr<Por::Construction::Unit> MakeClusterKey(const optional_type<Common::WString>& clusterId,
        const optional_type<Common::WString>& typeId, const optional_type<Common::Guid>& hostId, bool aggregated,
        Por::Construction::UnitFactory& factory);

    // A composite with the trait "Is" = class name and the property "Key".
    std::auto_ptr<Por::Construction::Unit> MakeKeyedObject(const Common::WString& className,
        std::auto_ptr<Por::Construction::Unit> key, Por::Construction::UnitFactory& factory);

    // The non-aggregated cluster objects whose "ClusterTypeID" is one of the
    // ids (and whose "HostId" is the host, when given).
    std::auto_ptr<Por::Construction::Unit> MakeClusterQuery(const optional_type<Common::Guid>& hostId,
        const std::vector<Common::WString>& typeIds, Por::Construction::UnitFactory& factory);
    std::auto_ptr<Por::Construction::Unit> MakeClusterQuery(const optional_type<Common::Guid>& hostId,
        const Common::WString& typeId, Por::Construction::UnitFactory& factory);
}
