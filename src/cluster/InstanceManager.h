#pragma once

#include "cluster/InstanceQuery.h"
#include "common/Error.h"
#include "common/NonCopyable.h"

#include <cstdint>

namespace ComponentManagement
{
    const std::uint32_t kInstanceManagerComponentId = 129;
    const std::uint32_t kCentralizedInstanceManagerComponentId = 177;
}

// The host's instance managers. Their tables count the destructor as the
// first entry; the module never calls it, since it owns no manager. Every
// operation returns an error whose code 0 (or no record) means success.
namespace InstanceManagement
{
    struct InstanceSelector
    {
        std::uint32_t Type;
        // The module always passes it empty.
        ParameterConditionList Conditions;
    };

    // Component 129.
    class InstanceManager : private Common::NonCopyable
    {
    public:
        ~InstanceManager() override {}

        // The host's second entry, which the module does not use; it is
        // declared to keep the later entries in their places.
        virtual void Reserved2() = 0;
        virtual Common::Error GetAllInstanceIds(InstanceIdList& ids) = 0;
        // One record for each known ID, in the manager's order.
        virtual Common::Error GetInstances(const InstanceIdList& ids, InstanceList& instances) = 0;
    };

    // Component 177: selects instances by type and parameters itself.
    class CentralizedInstanceManager : private Common::NonCopyable
    {
    public:
        ~CentralizedInstanceManager() override {}

        virtual Common::Error SelectInstanceIds(const InstanceSelector& selector, InstanceIdList& ids) = 0;
        virtual Common::Error GetInstances(const InstanceIdList& ids, InstanceList& instances) = 0;
        virtual Common::Error FindInstanceIds(
            std::uint32_t type, ParameterConditionList conditions, InstanceIdList& ids) = 0;
    };
}
