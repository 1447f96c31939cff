#pragma once

// A machine adapter, the host's stand-ins around it and the reads of an item
// provider, for the tests of the instance tracker and the instance item
// provider.

#include "cluster/InstanceAccessor.h"
#include "common/Guid.h"
#include "items/ItemProvider.h"
#include "items/ItemSamples.h"
#include "providers/base/InventoryConstants.h"
#include "providers/base/MachineAttributes.h"
#include "providers/instances/InstanceItemAdapter.h"
#include "standins/EventManager.h"
#include "standins/InstanceEvents.h"
#include "standins/InstanceManagers.h"
#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/RecordingItemConsumers.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace InstanceItemSamples
{
    using namespace ItemSamples;
    using InstanceManagement::Instance;
    using Qarn::Zel::ItemKey;

    typedef boost::shared_ptr<Qarn::Zel::ItemType> TypePtr;

    const std::uint32_t kOtherType = 7;
    const ItemKey kParent(u"dc", "vok::vm::all_machines");

    inline Common::Guid InstanceId(std::uint32_t n)
    {
        Common::Guid id = {};
        id.Data1 = 0xA0000000U + n;
        id.Data2 = 0x1234;
        return id;
    }

    inline Instance MakeInstance(std::uint32_t n, std::uint32_t type, const Common::WString& name)
    {
        Instance instance;
        instance.ID = InstanceId(n);
        instance.Type = type;
        instance.FullPath = name;
        instance.Parameters.insert({u"Name", name});
        return instance;
    }

    inline ItemKey MachineKey(const Common::Guid& id)
    {
        return ItemKey(Common::GuidToWideString(id), Qarn::Pvk::kMachineTypeId);
    }

    // Machines (type 4) under kParent, built by the machine item builder.
    // CreateItem can be told to throw; it counts its calls.
    class MachineAdapter : public Qarn::Pvk::InstanceItemAdapter
    {
    public:
        enum class Failure
        {
            None,
            StdException,
            OutOfMemory,
            Error
        };

        explicit MachineAdapter(Qarn::Pvk::ItemTypeList types = {MachineType()}) : m_types(types) {}

        static TypePtr MachineType()
        {
            return TypePtr(new Qarn::Zel::ItemType(Qarn::Pvk::kMachineTypeId, false, std::auto_ptr<Por::View::Unit>()));
        }

        void Fail(Failure failure) { m_failure = failure; }
        int GetCreateCount() const { return m_creates.load(); }

        Qarn::Pvk::ItemTypeList GetProvidedItemTypes() override { return m_types; }

        std::auto_ptr<Qarn::Zel::Item> CreateItem(const Instance& instance) override
        {
            ++m_creates;
            switch (m_failure.load())
            {
                case Failure::StdException:
                    throw std::runtime_error("no item");
                case Failure::OutOfMemory:
                    throw std::bad_alloc();
                case Failure::Error:
                    throw Common::Error(0x5E57ULL, 0x7E5701U, "adapter failed");
                case Failure::None:
                    break;
            }
            return Qarn::Pvk::MakeMachineItem(instance, MachineKey(instance.ID), {kParent}, Samples::Factory());
        }

        InstanceManagement::InstanceQuery GetInstanceQuery() override
        {
            InstanceManagement::InstanceQuery query;
            query.Type = optional_type<std::uint32_t>(Qarn::Pvk::kMachineInstanceType);
            return query;
        }

    private:
        const Qarn::Pvk::ItemTypeList m_types;
        std::atomic<Failure> m_failure{Failure::None};
        std::atomic<int> m_creates{0};
    };

    // The host: two machines and one instance of another kind, an event
    // manager and the instance manager that publishes through it.
    struct HostSetup
    {
        HostSetup() : manager(inventory, events)
        {
            inventory.Add(MakeInstance(1, Qarn::Pvk::kMachineInstanceType, u"vm1"));
            inventory.Add(MakeInstance(2, kOtherType, u"other"));
            inventory.Add(MakeInstance(3, Qarn::Pvk::kMachineInstanceType, u"vm3"));
            accessor = InstanceManagement::CreateManagedInstanceAccessor(&manager);
        }

        Host::InstanceInventory inventory;
        Host::EventManager events;
        Host::InstanceManager manager;
        std::unique_ptr<InstanceManagement::InstanceAccessor> accessor;
    };

    inline std::vector<Common::WString> Children(const Qarn::Zel::ItemProvider& provider, const ItemKey& parent)
    {
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = provider.ReportChildren(parent, SharedUnit(), consumer, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        return consumer.PathElements();
    }

    // The writes reach the store after the notifier returns: polls until the
    // children are as expected (in any order), or gives the last answer.
    inline std::vector<Common::WString> ChildrenBecome(
        const Qarn::Zel::ItemProvider& provider, const ItemKey& parent, std::vector<Common::WString> expected)
    {
        std::sort(expected.begin(), expected.end());
        std::vector<Common::WString> seen;
        TestSupport::WaitUntil(std::chrono::seconds(10), [&]() {
            seen = Children(provider, parent);
            std::sort(seen.begin(), seen.end());
            return seen == expected;
        });
        return seen;
    }

    inline int Resolved(const Qarn::Zel::ItemProvider& provider, const ItemKey& key)
    {
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = provider.ResolveItem(key, SharedUnit(), consumer, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        return consumer.GetCallCount();
    }
}
