/*
 * Serves instance IDs and records from a shared inventory through two managers, and keeps a log of
 * the calls made to each. Queries read the inventory, append to the caller's list and then pass
 * through Log, which records the call and picks the result to return. Changes go through an
 * InstanceManager made over an event manager, which updates the inventory first and then publishes
 * the event. The inventory keeps a vector for the order and a map of positions for lookup, and the
 * two must change together.
 */
#include "InstanceManagers.h"

#include "InstanceEvents.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace Host
{
    namespace
    {
        using InstanceManagement::Instance;
        using InstanceManagement::InstanceIdList;
        using InstanceManagement::InstanceList;
        using InstanceManagement::ParameterConditionList;

        // Found by ID, then put in inventory order, so asking for one record
        // does not read them all.
        void CollectRecords(const InstanceInventory& inventory, const InstanceIdList& ids, InstanceList& instances)
        {
            // These pointers lead into the inventory's own vector, so they hold only while the
            // inventory does not change.
            std::vector<const Instance*> found;
            std::unordered_set<Common::Guid, GuidHash> wanted;
            for (const Common::Guid& id : ids)
            {
                const Instance* record = inventory.Find(id);
                // Unknown IDs stop at the null check; a repeated ID fails the insert and is
                // skipped.
                if (record && wanted.insert(id).second)
                    found.push_back(record);
            }
            // All the pointers lead into one vector, so address order is inventory order. With
            // records A, B, C and the request C, X, A, C, found holds C, A and is sorted to A, C.
            std::sort(found.begin(), found.end());
            for (const Instance* record : found)
                instances.push_back(*record);
        }

        bool HasValue(const Instance& record, const Common::WString& name, const Common::WString& value)
        {
            for (const auto& parameter : record.Parameters)
            {
                if (parameter.first == name && parameter.second == value)
                    return true;
            }
            return false;
        }

        bool NameHolds(const Instance& record, const ParameterConditionList& conditions, const Common::WString& name)
        {
            for (const auto& condition : conditions)
            {
                if (condition.Name == name && !condition.Value.is_null && HasValue(record, name, condition.Value.value))
                    return true;
            }
            return false;
        }

        // Values of one name are alternatives, while different names must all hold. Given
        // role=sql, role=web and site=east, a record with role=web and site=east is selected, and
        // one with role=web alone is not. With no valued condition only the type decides.
        bool Selects(const Instance& record, std::uint32_t type, const ParameterConditionList& conditions)
        {
            if (type != 0 && record.Type != type)
                return false;
            for (const auto& condition : conditions)
            {
                if (!condition.Value.is_null && !NameHolds(record, conditions, condition.Name))
                    return false;
            }
            return true;
        }

        void SelectIds(const InstanceInventory& inventory, std::uint32_t type, const ParameterConditionList& conditions,
            InstanceIdList& ids)
        {
            for (const Instance& record : inventory.GetRecords())
            {
                if (Selects(record, type, conditions))
                    ids.push_back(record.ID);
            }
        }
    }

    std::size_t GuidHash::operator()(const Common::Guid& guid) const
    {
        // Copied out rather than read through a cast pointer, which could break alignment and
        // aliasing rules.
        std::uint64_t halves[2];
        static_assert(sizeof halves == sizeof guid, "a GUID is 16 bytes");
        std::memcpy(halves, &guid, sizeof halves);
        // Every bit reaches the low ones: size_t has 32 bits here, and GUIDs
        // written by hand differ in a few bytes only.
        std::uint64_t hash = halves[0] * 0x9E3779B97F4A7C15ULL ^ halves[1];
        // Multiplication carries differences only upwards, so each shift by 33 folds the top 31
        // bits back onto the low ones before the cast can cut the upper half off.
        hash ^= hash >> 33;
        hash *= 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 33;
        hash *= 0xC4CEB9FE1A85EC53ULL;
        hash ^= hash >> 33;
        return static_cast<std::size_t>(hash);
    }

    void InstanceInventory::Add(const InstanceManagement::Instance& instance)
    {
        const auto known = m_positions.find(instance.ID);
        if (known != m_positions.end())
        {
            // The record keeps its position, so the map needs no change.
            m_records[known->second] = instance;
            return;
        }
        m_records.push_back(instance);
        // If the map cannot take the entry, the new record is removed again; otherwise the list
        // would hold a record that Find does not know.
        try
        {
            m_positions.emplace(instance.ID, m_records.size() - 1U);
        }
        catch (...)
        {
            m_records.pop_back();
            throw;
        }
    }

    bool InstanceInventory::Remove(const Common::Guid& id)
    {
        const auto known = m_positions.find(id);
        if (known == m_positions.end())
            return false;
        const std::size_t position = known->second;
        m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(position));
        m_positions.erase(known);
        // Records behind the gap have moved down by one. With A, B, C at 0, 1, 2, removing B
        // leaves A at 0 and brings C to 1. This makes a removal linear in the size of the
        // inventory.
        for (auto& entry : m_positions)
        {
            if (entry.second > position)
                --entry.second;
        }
        return true;
    }

    const InstanceManagement::Instance* InstanceInventory::Find(const Common::Guid& id) const
    {
        const auto known = m_positions.find(id);
        return known == m_positions.end() ? nullptr : &m_records[known->second];
    }

    Common::Error InstanceManagerLog::Log(InstanceManagerCall call)
    {
        // Looked up before the call is moved into the log, since the move may empty the operation
        // name. Calls that are made to fail are logged as well.
        const auto failure = m_failures.find(call.operation);
        m_calls.push_back(std::move(call));
        return failure == m_failures.end() ? Common::Error() : failure->second;
    }

    InstanceManager::InstanceManager(const InstanceInventory& inventory)
        : m_inventory(inventory), m_changeable(nullptr), m_events(nullptr)
    {
        // The explicit type converts `this` to the interface's base before it becomes a void
        // pointer. Cast hands that pointer out unchanged, so it must already be the address of
        // that base.
        Offer<InstanceManagement::InstanceManager>(this);
    }

    // m_inventory and m_changeable refer to the same inventory, so queries see each change at
    // once.
    InstanceManager::InstanceManager(InstanceInventory& inventory, EventManager& events)
        : m_inventory(inventory), m_changeable(&inventory), m_events(&events)
    {
        Offer<InstanceManagement::InstanceManager>(this);
    }

    std::vector<Common::Error> InstanceManager::ChangeInstance(const Instance& instance)
    {
        const Instance* const held = m_changeable->Find(instance.ID);
        // Copied before Add, which overwrites the held record in place; through the pointer the
        // event would carry the new record as Previous.
        const Instance previous = held ? *held : Instance();
        const std::uint32_t kind = held ? EventManagement::kInstanceChangedKind : EventManagement::kInstanceAddedKind;
        m_changeable->Add(instance);
        return m_events->Publish(MakeInstanceUpdateEvent(kind, instance, previous));
    }

    std::vector<Common::Error> InstanceManager::RemoveInstance(const Common::Guid& id)
    {
        const Instance* const held = m_changeable->Find(id);
        if (!held)
            return std::vector<Common::Error>();
        // The event needs the record after Remove has erased it, so a copy is taken first.
        const Instance removed = *held;
        m_changeable->Remove(id);
        return m_events->Publish(MakeInstanceRemovedEvent(removed));
    }

    // The result of Log is dropped, so a failure set for this operation has no effect beyond the
    // logged call.
    void InstanceManager::Reserved2() { Log({"Reserved2", 0, {}, {}}); }

    Common::Error InstanceManager::GetAllInstanceIds(InstanceIdList& ids)
    {
        // IDs are appended; whatever the list already holds stays in front.
        for (const Instance& record : m_inventory.GetRecords())
            ids.push_back(record.ID);
        return Log({"GetAllInstanceIds", 0, {}, {}});
    }

    Common::Error InstanceManager::GetInstances(const InstanceIdList& ids, InstanceList& instances)
    {
        CollectRecords(m_inventory, ids, instances);
        // Logs the IDs as they were asked for, with duplicates and unknown ones, not the reduced
        // set that was served.
        return Log({"GetInstances", 0, ids, {}});
    }

    CentralizedInstanceManager::CentralizedInstanceManager(const InstanceInventory& inventory) : m_inventory(inventory)
    {
        Offer<InstanceManagement::CentralizedInstanceManager>(this);
    }

    Common::Error CentralizedInstanceManager::SelectInstanceIds(
        const InstanceManagement::InstanceSelector& selector, InstanceIdList& ids)
    {
        SelectIds(m_inventory, selector.Type, selector.Conditions, ids);
        return Log({"SelectInstanceIds", selector.Type, {}, selector.Conditions});
    }

    Common::Error CentralizedInstanceManager::GetInstances(const InstanceIdList& ids, InstanceList& instances)
    {
        CollectRecords(m_inventory, ids, instances);
        return Log({"GetInstances", 0, ids, {}});
    }

    Common::Error CentralizedInstanceManager::FindInstanceIds(
        std::uint32_t type, ParameterConditionList conditions, InstanceIdList& ids)
    {
        SelectIds(m_inventory, type, conditions, ids);
        // The conditions are this function's own copy and the selection is done with them, so they
        // can be moved into the log.
        return Log({"FindInstanceIds", type, {}, std::move(conditions)});
    }
}
