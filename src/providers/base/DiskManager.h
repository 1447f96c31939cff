#pragma once

#include "common/Error.h"
#include "common/NonCopyable.h"
#include "providers/base/DiskLayout.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace ComponentManagement
{
    const std::uint32_t kDiskManagerComponentId = 149;
}

namespace DiskManagement
{
    // Component 149, which keeps the disk layouts of the machines. Its table
    // counts the destructor as the first entry; the module never calls it.
    // An error whose code is 0 (or no record) means success.
    class DiskManager : private Common::NonCopyable
    {
    public:
        ~DiskManager() override {}

        // On success `handle` holds the layout of the machine the request names.
        virtual Common::Error GetDiskLayout(
            boost::shared_ptr<DiskLayoutHandle>& handle, const DiskLayoutRequest& request) = 0;
        // Sets the Name of each element; keeps the elements, their order and
        // their numbers.
        virtual Common::Error ResolveObjectNames(
            boost::shared_ptr<DiskLayoutHandle> handle, DiskObjectNameList& names) = 0;
    };
}
