#include "InstanceManagers.h"

#include "InstanceEvents.h"

#include <algorithm>
#include <utility>

namespace Host
{
    namespace
    {
        using InstanceManagement::Instance;
        using InstanceManagement::InstanceIdList;
        using InstanceManagement::InstanceList;
        using InstanceManagement::ParameterConditionList;

        bool Lists(const InstanceIdList& ids, const Common::Guid& id)
        {
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        }

        void CollectRecords(const InstanceInventory& inventory, const InstanceIdList& ids, InstanceList& instances)
        {
            for (const Instance& record : inventory.GetRecords())
            {
                if (Lists(ids, record.ID))
                    instances.push_back(record);
            }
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

    void InstanceInventory::Add(const InstanceManagement::Instance& instance)
    {
        for (Instance& record : m_records)
        {
            if (record.ID == instance.ID)
            {
                record = instance;
                return;
            }
        }
        m_records.push_back(instance);
    }

    bool InstanceInventory::Remove(const Common::Guid& id)
    {
        for (auto record = m_records.begin(); record != m_records.end(); ++record)
        {
            if (record->ID == id)
            {
                m_records.erase(record);
                return true;
            }
        }
        return false;
    }

    const InstanceManagement::Instance* InstanceInventory::Find(const Common::Guid& id) const
    {
        for (const Instance& record : m_records)
        {
            if (record.ID == id)
                return &record;
        }
        return nullptr;
    }

    Common::Error InstanceManagerLog::Log(InstanceManagerCall call)
    {
        const auto failure = m_failures.find(call.operation);
        m_calls.push_back(std::move(call));
        return failure == m_failures.end() ? Common::Error() : failure->second;
    }

    InstanceManager::InstanceManager(const InstanceInventory& inventory)
        : m_inventory(inventory), m_changeable(nullptr), m_events(nullptr)
    {
        Offer<InstanceManagement::InstanceManager>(this);
    }

    InstanceManager::InstanceManager(InstanceInventory& inventory, EventManager& events)
        : m_inventory(inventory), m_changeable(&inventory), m_events(&events)
    {
        Offer<InstanceManagement::InstanceManager>(this);
    }

    std::vector<Common::Error> InstanceManager::ChangeInstance(const Instance& instance)
    {
        const Instance* const held = m_changeable->Find(instance.ID);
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
        const Instance removed = *held;
        m_changeable->Remove(id);
        return m_events->Publish(MakeInstanceRemovedEvent(removed));
    }

    void InstanceManager::Reserved2() { Log({"Reserved2", 0, {}, {}}); }

    Common::Error InstanceManager::GetAllInstanceIds(InstanceIdList& ids)
    {
        for (const Instance& record : m_inventory.GetRecords())
            ids.push_back(record.ID);
        return Log({"GetAllInstanceIds", 0, {}, {}});
    }

    Common::Error InstanceManager::GetInstances(const InstanceIdList& ids, InstanceList& instances)
    {
        CollectRecords(m_inventory, ids, instances);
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
        return Log({"FindInstanceIds", type, {}, std::move(conditions)});
    }
}
