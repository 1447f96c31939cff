#pragma once

#include "HostContext.h"
#include "cluster/InstanceManager.h"
#include "common/Error.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Host
{
    // The managed instances both instance managers serve, in the order the
    // test adds them: every list the managers hand out follows that order.
    class InstanceInventory
    {
    public:
        // A record with an ID already present replaces it in its place.
        void Add(const InstanceManagement::Instance& instance);
        const std::vector<InstanceManagement::Instance>& GetRecords() const { return m_records; }

    private:
        std::vector<InstanceManagement::Instance> m_records;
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

    // Component 129: hands out IDs and records, selects nothing.
    class InstanceManager : public Component, public InstanceManagement::InstanceManager, public InstanceManagerLog
    {
    public:
        explicit InstanceManager(const InstanceInventory& inventory);

        void Reserved2() override;
        Common::Error GetAllInstanceIds(InstanceManagement::InstanceIdList& ids) override;
        // One record per known ID (duplicates give one), in inventory order;
        // unknown IDs give none.
        Common::Error GetInstances(
            const InstanceManagement::InstanceIdList& ids, InstanceManagement::InstanceList& instances) override;

    private:
        const InstanceInventory& m_inventory;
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
