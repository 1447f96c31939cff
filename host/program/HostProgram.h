// What the host program's parts share: report texts, the bounded call of an
// add-on's operation, the collectors of its answers and the started item
// providers.
#pragma once

#include "common/Error.h"
#include "common/Types.h"
#include "items/ItemProvider.h"
#include "standins/Inventory.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace HostProgram
{
    typedef boost::shared_ptr<Async::Job> JobPtr;
    typedef std::chrono::steady_clock Clock;

    // How long the tree and a subscription may take to show what they must,
    // and how often the host looks.
    const std::chrono::seconds kSettleTimeout(30);
    const std::chrono::milliseconds kPollInterval(20);
    // The type whose paths the resolving add-on's providers resolve.
    const char kDiskViewTypeId[] = "vok::vm::disk_view";

    std::string Narrow(const Common::WString& text);
    std::string Describe(const Common::Error& error);
    std::string Count(std::size_t count, const char* one, const char* many);
    std::string Quoted(const Common::WString& text);
    // Instance IDs are GUID texts, so ASCII folding compares them; it costs
    // nothing per item, unlike a full case mapping.
    Common::WString Fold(Common::WString text);
    double Seconds(Clock::duration duration);

    struct KeyHash
    {
        std::size_t operator()(const Qarn::Zel::ItemKey& key) const;
    };

    // Runs the add-on's operation and waits for its handler; one that does
    // not complete ends the host.
    Common::Error Call(const char* what, const std::function<JobPtr(Async::ActionHandler&)>& call);

    class ItemCollector : public Qarn::Zel::ItemConsumer
    {
    public:
        bool Consume(std::auto_ptr<Qarn::Zel::Item>& item) override;

        std::vector<boost::shared_ptr<const Qarn::Zel::Item>> items;

    private:
        std::mutex m_lock;
    };

    class TypeCollector : public Qarn::Zel::ItemTypeProcessor
    {
    public:
        bool Process(const boost::shared_ptr<const Qarn::Zel::ItemType>& type) override;

        std::vector<boost::shared_ptr<const Qarn::Zel::ItemType>> types;

    private:
        std::mutex m_lock;
    };

    // A started item provider with the types it serves.
    struct ServingProvider
    {
        std::string addon;
        Qarn::Zel::ItemProvider* provider;
        std::vector<boost::shared_ptr<const Qarn::Zel::ItemType>> types;

        // Whether one of its types hangs under items of the type.
        bool ServesChildrenOf(const std::string& typeId) const;
        bool Provides(const std::string& typeId) const;
    };

    // The first provider of the type, or null.
    const ServingProvider* ProviderOf(const std::vector<ServingProvider>& providers, const std::string& typeId);

    // The inventory's instance whose ID the text is, or null.
    const InstanceManagement::Instance* FindInstance(const Host::Inventory& inventory, const Common::WString& id);
}
