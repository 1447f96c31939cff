/*
 * Runs an instance query against one of two host managers, which differ in how much they select
 * themselves. Both paths first settle a list of IDs, then fetch the records, filter them in a
 * local list and swap that list into the caller's result as the last step.
 */
#include "cluster/InstanceAccessor.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace InstanceManagement
{
    namespace
    {
        // Each ID present in both lists once per pair of entries, in GUID order.
        InstanceIdList Intersect(InstanceIdList wanted, InstanceIdList candidates)
        {
            // Both lists are by-value parameters, so sorting leaves the query's own IDs alone;
            // set_intersection needs them in the same order. Wanted B, A, A with candidates A, B
            // gives A, B.
            wanted.sort();
            candidates.sort();
            InstanceIdList both;
            std::set_intersection(
                wanted.begin(), wanted.end(), candidates.begin(), candidates.end(), std::back_inserter(both));
            return both;
        }
    }

    Common::Error CentralizedInstanceAccessor::Query(const InstanceQuery& query, InstanceList& result)
    {
        // A null type is sent as 0, so the manager sees no difference between it and a query for
        // type 0.
        const std::uint32_t type = query.Type.is_null ? 0 : query.Type.value;
        InstanceList instances;
        // Null IDs mean no restriction, but a present, empty list asks for nothing: the manager is
        // not called and the query succeeds with no instances.
        const bool noneWanted = !query.IDs.is_null && query.IDs.value.empty();
        if (!noneWanted)
        {
            InstanceIdList candidates;
            const Common::Error selected = query.ParameterConditions.is_null
                ? m_manager->SelectInstanceIds(InstanceSelector{type, ParameterConditionList()}, candidates)
                : m_manager->FindInstanceIds(type, query.ParameterConditions.value, candidates);
            if (!selected.Succeeded())
                return selected;

            const InstanceIdList ids =
                query.IDs.is_null ? std::move(candidates) : Intersect(query.IDs.value, std::move(candidates));
            if (!ids.empty())
            {
                const Common::Error fetched = m_manager->GetInstances(ids, instances);
                if (!fetched.Succeeded())
                    return fetched;
            }
        }
        // Type and parameters were the host's to select.
        if (query.Predicate)
            instances.remove_if([&query](const Instance& instance) { return !query.Predicate(instance); });
        result.swap(instances);
        return Common::GetEmptyError();
    }

    // Given IDs replace the listing call, so GetAllInstanceIds runs only when the query names
    // none.
    Common::Error ManagedInstanceAccessor::Query(const InstanceQuery& query, InstanceList& result)
    {
        InstanceIdList ids;
        if (query.IDs.is_null)
        {
            const Common::Error listed = m_manager->GetAllInstanceIds(ids);
            if (!listed.Succeeded())
                return listed;
        }
        else
        {
            ids = query.IDs.value;
        }

        InstanceList instances;
        if (!ids.empty())
        {
            const Common::Error fetched = m_manager->GetInstances(ids, instances);
            if (!fetched.Succeeded())
                return fetched;
        }

        // The filter tests the IDs again along with type, parameters and predicate.
        const InstanceFilter filter(query);
        instances.remove_if([&filter](const Instance& instance) { return !filter.Matches(instance); });
        result.swap(instances);
        return Common::GetEmptyError();
    }

    std::unique_ptr<InstanceAccessor> CreateCentralizedInstanceAccessor(CentralizedInstanceManager* manager)
    {
        return std::unique_ptr<InstanceAccessor>(new CentralizedInstanceAccessor(manager));
    }

    std::unique_ptr<InstanceAccessor> CreateManagedInstanceAccessor(InstanceManager* manager)
    {
        return std::unique_ptr<InstanceAccessor>(new ManagedInstanceAccessor(manager));
    }
}
