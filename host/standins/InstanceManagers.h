#pragma once

#include "EventManager.h"
#include "HostContext.h"
#include "cluster/InstanceManager.h"
#include "common/Error.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Host
{
    struct GuidHash
    {
        std::size_t operator()(const Common::Guid& guid) const;
    };

    // The managed instances both instance managers serve, in the order the
    // test adds them: every list the managers hand out follows that order.
    class InstanceInventory
    {
    public:
        // A record with an ID already present replaces it in its place.
        void Add(const InstanceManagement::Instance& instance);
        // False when no record has the ID.
        bool Remove(const Common::Guid& id);
        // Null when no record has the ID.
        const InstanceManagement::Instance* Find(const Common::Guid& id) const;
        const std::vector<InstanceManagement::Instance>& GetRecords() const { return m_records; }

    private:
        std::vector<InstanceManagement::Instance> m_records;
        // Record positions by ID, so a large inventory is not searched.
        std::unordered_map<Common::Guid, std::size_t, GuidHash> m_positions;
    };

    // One call to a manager, with the arguments it was given.
    struct InstanceManagerCall
    {
        std::string operation;
        std::uint32_t type = 0;
        InstanceManagement::InstanceIdList ids;
        InstanceManagement::ParameterConditionList conditions;
    };

    // The call log and the failures asked for, shared by both managers.
    class InstanceManagerLog
    {
    public:
        const std::vector<InstanceManagerCall>& GetCalls() const { return m_calls; }
        void ClearCalls() { m_calls.clear(); }

        // Every later call of the operation returns `error`. Its output is
        // filled as on success all the same, so a caller that trusts an
        // output after a failure shows it.
        void FailOn(const std::string& operation, const Common::Error& error) { m_failures[operation] = error; }

    protected:
        Common::Error Log(InstanceManagerCall call);

    private:
        std::vector<InstanceManagerCall> m_calls;
        std::map<std::string, Common::Error> m_failures;
    };

    // Component 129: hands out IDs and records, selects nothing. Made over
    // an event manager, it also changes the inventory and publishes each
    // change as an instance event on the caller's thread; changes must not
    // run while another call reads the inventory.
    class InstanceManager : public Component, public InstanceManagement::InstanceManager, public InstanceManagerLog
    {
    public:
        explicit InstanceManager(const InstanceInventory& inventory);
        InstanceManager(InstanceInventory& inventory, EventManager& events);

        // Adds or replaces the record, then publishes kind 1 for an ID the
        // inventory did not hold, kind 2 with the record it held otherwise.
        // Only for a manager made over an event manager.
        std::vector<Common::Error> ChangeInstance(const InstanceManagement::Instance& instance);
        // Removes the record and publishes kind 3; nothing for an unknown ID.
        std::vector<Common::Error> RemoveInstance(const Common::Guid& id);

        void Reserved2() override;
        Common::Error GetAllInstanceIds(InstanceManagement::InstanceIdList& ids) override;
        // One record per known ID (duplicates give one), in inventory order;
        // unknown IDs give none.
        Common::Error GetInstances(
            const InstanceManagement::InstanceIdList& ids, InstanceManagement::InstanceList& instances) override;

    private:
        const InstanceInventory& m_inventory;
        InstanceInventory* const m_changeable;
        EventManager* const m_events;
    };

    // Component 177. Type 0 means instances of every type. Parameter
    // conditions are checked here by a loop of its own: for every name with
    // a valued condition some valued condition of that name must hold;
    // conditions without a value impose nothing. SelectInstanceIds applies
    // the selector's conditions the same way.
    class CentralizedInstanceManager : public Component,
                                       public InstanceManagement::CentralizedInstanceManager,
                                       public InstanceManagerLog
    {
    public:
        explicit CentralizedInstanceManager(const InstanceInventory& inventory);

        Common::Error SelectInstanceIds(
            const InstanceManagement::InstanceSelector& selector, InstanceManagement::InstanceIdList& ids) override;
        Common::Error GetInstances(
            const InstanceManagement::InstanceIdList& ids, InstanceManagement::InstanceList& instances) override;
        Common::Error FindInstanceIds(std::uint32_t type, InstanceManagement::ParameterConditionList conditions,
            InstanceManagement::InstanceIdList& ids) override;

    private:
        const InstanceInventory& m_inventory;
    };
}
