#pragma once

#include "cluster/InstanceManager.h"
#include "common/Error.h"
#include "common/NonCopyable.h"
#include "common/Types.h"
#include "providers/base/DiskLayout.h"
#include "providers/base/DiskManager.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Qarn
{
    namespace Pvk
    {
        // Reads a machine's disk layout and the names of its objects from the
        // host, blocking on the host's components. Holds no state of its own
        // beyond its pointers, so calls from several threads are the
        // components' affair.
        class DiskBrowser : private Common::NonCopyable
        {
        public:
            ~DiskBrowser() override {}

            // On success both outputs are replaced; on failure they are left
            // as they were and 0x14B000F is returned.
            virtual Common::Error Browse(
                const Common::WString& machineId, boost::shared_ptr<DiskLayout>& layout, DiskObjectNameList& names) = 0;
        };

        // Asks the disk manager, given the machine's URI. The manager is not
        // owned.
        class DiskBrowserImpl : public DiskBrowser
        {
        public:
            explicit DiskBrowserImpl(DiskManagement::DiskManager* diskManager) : m_diskManager(diskManager) {}

            Common::Error Browse(
                const Common::WString& uri, boost::shared_ptr<DiskLayout>& layout, DiskObjectNameList& names) override;

        private:
            DiskManagement::DiskManager* m_diskManager;
        };

        // Given the GUID text of a machine's instance, finds the instance's
        // URI through the instance manager (not owned) and browses with the
        // inner browser, which it owns.
        class VirtualDiskBrowser : public DiskBrowser
        {
        public:
            VirtualDiskBrowser(InstanceManagement::InstanceManager* instanceManager, std::unique_ptr<DiskBrowser> inner)
                : m_instanceManager(instanceManager), m_inner(std::move(inner))
            {
            }

            Common::Error Browse(const Common::WString& machineId, boost::shared_ptr<DiskLayout>& layout,
                DiskObjectNameList& names) override;

        private:
            InstanceManagement::InstanceManager* m_instanceManager;
            std::unique_ptr<DiskBrowser> m_inner;
        };

        std::unique_ptr<DiskBrowser> CreateDiskBrowser(DiskManagement::DiskManager* diskManager);
    }
}
