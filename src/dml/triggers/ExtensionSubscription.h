#pragma once

#include "async/ActionHive.h"
#include "common/Mutex.h"
#include "dml/post/PostOffice.h"
#include "dml/triggers/ChildHolder.h"
#include "dml/triggers/ExtensionConfig.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <vector>

// The subscription handed to a client whose selection carries extension
// traits: it follows the parent subscription and every branch subscription
// through one hive and turns the changes of the composed results into the
// client's appeared, changed and disappeared calls.
namespace Dml
{
    typedef std::vector<boost::shared_ptr<ChildHolder>> ChildHolders;

    // Whether a request is a Subscribe, and where its subscription goes.
    class SubscriptionTarget
    {
    public:
        // A Report.
        SubscriptionTarget() : m_slot(nullptr) {}
        explicit SubscriptionTarget(std::auto_ptr<Subscription>& slot) : m_slot(&slot) {}

        bool IsSubscription() const { return m_slot != nullptr; }
        std::auto_ptr<Subscription>& Get() const { return *m_slot; }

    private:
        std::auto_ptr<Subscription>* m_slot;
    };

    // A subscription that forwards to a shared one.
    class SharedSubscriptionAdaptor : public Subscription
    {
    public:
        explicit SharedSubscriptionAdaptor(const boost::shared_ptr<Subscription>& subscription);

        boost::shared_ptr<Async::Job> Read(SubscriptionReader& reader, Async::ActionHandler& handler) override;

    private:
        boost::shared_ptr<Subscription> m_subscription;
    };

    // Always held by a shared handle. Reading it before the start has handed
    // over its holders (or after a failed Subscribe) fails with 0xFC0001.
    class ExtensionSubscription : public Subscription,
                                  public SubscriptionReader,
                                  public boost::enable_shared_from_this<ExtensionSubscription>
    {
    public:
        class SubscriptionAdaptor;

        // The post office is not kept: the parent subscription and the
        // branches reach it on their own.
        ExtensionSubscription(
            PostOffice& postOffice, const ExtensionRequest& request, Por::Construction::UnitFactory& factory);
        ~ExtensionSubscription() override;

        // Shares this subscription; closes it when destroyed.
        std::auto_ptr<Subscription> MakeSubscriptionAdaptor();
        // Where the parent Subscribe puts the parent subscription.
        std::auto_ptr<Subscription>& GetParentSubscriptionSlot() { return m_parentSubscription; }
        // Once, at the end of a successful start: the holders of the
        // reported parents; the parent subscription is read from now on.
        void AddChildHolders(const ChildHolders& holders);

        // Waits until a parent or branch request has completed, then
        // delivers the change of every result.
        boost::shared_ptr<Async::Job> Read(SubscriptionReader& reader, Async::ActionHandler& handler) override;

        // The events of the parent subscription.
        void Appeared(const Por::View::Unit& object) override;
        void Changed(const Por::View::Unit& keyObject, const Por::View::Unit& diff) override;
        void Disappeared(const Por::View::Unit& keyObject) override;

        boost::shared_ptr<ChildHolder> FindChildHolder(const Por::View::Unit& keyObject) const;
        // The holder leaves the map for the pending list.
        boost::shared_ptr<ChildHolder> RemoveChildHolder(const Por::View::Unit& keyObject);
        ChildHolders TakePending();

        // Stops every holder and detaches the hive; nothing reaches a client
        // afterwards.
        void Close();

    private:
        class ParentRead;

        // Null keys before all others, the rest in unit order.
        struct KeyOrder
        {
            bool operator()(const Por::View::Unit* left, const Por::View::Unit* right) const;
        };
        typedef std::map<const Por::View::Unit*, boost::shared_ptr<ChildHolder>, KeyOrder> HolderMap;

        void StopAll();
        void Deliver(SubscriptionReader& reader);
        ChildHolders SnapshotHolders() const;

        Por::Construction::UnitFactory& m_factory;
        const ExtensionRequest m_request;
        // Destroyed after the hive, whose parent read uses it.
        std::auto_ptr<Subscription> m_parentSubscription;
        // Guards the map, the pending list, the hive handle and the
        // registration.
        mutable Common::Mutex m_lock;
        HolderMap m_holders VQA_GUARDED_BY(m_lock);
        ChildHolders m_pending VQA_GUARDED_BY(m_lock);
        std::auto_ptr<Async::ActionHive::Hive> m_hive VQA_GUARDED_BY(m_lock);
        void* m_parentRead VQA_GUARDED_BY(m_lock);
        bool m_closed VQA_GUARDED_BY(m_lock);
    };

    class ExtensionSubscription::SubscriptionAdaptor : public SharedSubscriptionAdaptor
    {
    public:
        explicit SubscriptionAdaptor(const boost::shared_ptr<ExtensionSubscription>& subscription);
        ~SubscriptionAdaptor() override;

    private:
        boost::shared_ptr<ExtensionSubscription> m_extension;
    };
}
