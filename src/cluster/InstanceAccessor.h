#pragma once

#include "cluster/InstanceManager.h"
#include "cluster/InstanceQuery.h"
#include "common/Error.h"
#include "common/NonCopyable.h"

#include <memory>

namespace InstanceManagement
{
    // The instances of the host's instance management that satisfy a query,
    // read synchronously on the caller's thread.
    class InstanceAccessor : private Common::NonCopyable
    {
    public:
        ~InstanceAccessor() override {}

        // On success `result` holds exactly the matching instances; on
        // failure it is left as it was and the host's error is returned.
        virtual Common::Error Query(const InstanceQuery& query, InstanceList& result) = 0;
    };

    // Over component 177, which does the type and parameter selection; the
    // manager is not owned and must outlive the accessor.
    class CentralizedInstanceAccessor : public InstanceAccessor
    {
    public:
        explicit CentralizedInstanceAccessor(CentralizedInstanceManager* manager) : m_manager(manager) {}

        Common::Error Query(const InstanceQuery& query, InstanceList& result) override;

    private:
        CentralizedInstanceManager* m_manager;
    };

    // Over component 129, which selects nothing: the whole filter is applied
    // here. The manager is not owned.
    class ManagedInstanceAccessor : public InstanceAccessor
    {
    public:
        explicit ManagedInstanceAccessor(InstanceManager* manager) : m_manager(manager) {}

        Common::Error Query(const InstanceQuery& query, InstanceList& result) override;

    private:
        InstanceManager* m_manager;
    };

    std::unique_ptr<InstanceAccessor> CreateCentralizedInstanceAccessor(CentralizedInstanceManager* manager);
    std::unique_ptr<InstanceAccessor> CreateManagedInstanceAccessor(InstanceManager* manager);
}
