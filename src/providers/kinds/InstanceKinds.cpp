#include "providers/kinds/InstanceKinds.h"

#include "providers/base/InstanceParameters.h"

namespace Qarn
{
    namespace Pvk
    {
        bool HasVirtualCluster(const InstanceManagement::Instance& instance)
        {
            return HasParameter(instance, kVirtualClusterParameter);
        }

        bool IsEsxInstance(const InstanceManagement::Instance& instance)
        {
            return GetParameterValue(instance, kTypeParameter) == u"vmwesx";
        }
    }
}
