#include "dml/triggers/ExtensionSubscription.h"

#include "async/Completion.h"
#include "async/HeldJob.h"
#include "async/SynchronousAction.h"
#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"
#include "por/UnitCopy.h"
#include "por/ops/UnitOrdering.h"

#include <boost/bind/bind.hpp>

namespace Dml
{
    namespace
    {
        typedef Common::MutexLock Lock;

        const std::uint64_t kNotStartedTag = 0x7A41C0E5B2D9136EULL;
        const std::uint64_t kNoParentSubscriptionTag = 0x7A41C0E5B2D91371ULL;

        // The hive's wait as an action for the success callback.
        class WaitForEvents : public Async::Action
        {
        public:
            explicit WaitForEvents(Async::ActionHive::Hive& hive) : m_hive(hive) {}

            boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
            {
                return m_hive.WaitForEvents(handler);
            }

        private:
            Async::ActionHive::Hive& m_hive;
        };
    }

    // One read of the parent subscription with the extension subscription
    // as reader; the hive restarts it after every completion.
    class ExtensionSubscription::ParentRead : public Async::Action
    {
    public:
        explicit ParentRead(ExtensionSubscription& owner) : m_owner(owner) {}

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
        {
            Subscription* const parent = m_owner.m_parentSubscription.get();
            if (!parent)
                return Async::CompleteWithError(handler,
                    MakeError(kNoParentSubscriptionTag, kFailureCode, Common::Msg::DmlExtensionSubscriptionNotStarted));
            return parent->Read(m_owner, handler);
        }

    private:
        ExtensionSubscription& m_owner;
    };

    SharedSubscriptionAdaptor::SharedSubscriptionAdaptor(const boost::shared_ptr<Subscription>& subscription)
        : m_subscription(subscription)
    {
    }

    boost::shared_ptr<Async::Job> SharedSubscriptionAdaptor::Read(
        SubscriptionReader& reader, Async::ActionHandler& handler)
    {
        return m_subscription->Read(reader, handler);
    }

    ExtensionSubscription::SubscriptionAdaptor::SubscriptionAdaptor(
        const boost::shared_ptr<ExtensionSubscription>& subscription)
        : SharedSubscriptionAdaptor(subscription), m_extension(subscription)
    {
    }

    ExtensionSubscription::SubscriptionAdaptor::~SubscriptionAdaptor() { m_extension->Close(); }

    bool ExtensionSubscription::KeyOrder::operator()(const Por::View::Unit* left, const Por::View::Unit* right) const
    {
        if (!left || !right)
            return !left && right;
        return Por::Util::CompareUnits(*left, *right) < 0;
    }

    ExtensionSubscription::ExtensionSubscription(
        PostOffice&, const ExtensionRequest& request, Por::Construction::UnitFactory& factory)
        : m_factory(factory), m_request(request), m_parentRead(nullptr), m_closed(false)
    {
    }

    ExtensionSubscription::~ExtensionSubscription()
    {
        Lock lock(m_lock);
        // Without a Close nothing can still run against this subscription:
        // the hive's actions hold no share of it.
        if (m_hive.get() && !m_closed)
            m_hive->Detach(boost::shared_ptr<void>());
    }

    std::auto_ptr<Subscription> ExtensionSubscription::MakeSubscriptionAdaptor()
    {
        return std::auto_ptr<Subscription>(new SubscriptionAdaptor(shared_from_this()));
    }

    void ExtensionSubscription::AddChildHolders(const ChildHolders& holders)
    {
        std::auto_ptr<Async::ActionHive::Hive> hive = Async::ActionHive::Create();
        std::auto_ptr<Async::Action> read(new ParentRead(*this));
        std::auto_ptr<Async::ActionHive::Hive> replaced;
        {
            Lock lock(m_lock);
            // Closed during the start: the client is gone.
            if (m_closed)
                return;
            for (const boost::shared_ptr<ChildHolder>& holder : holders)
                m_holders.insert(HolderMap::value_type(holder->GetKeyObject(), holder));
            replaced = m_hive;
            m_hive = hive;
            m_parentRead = m_hive->AddCyclic(read);
        }
        if (replaced.get())
            replaced->Detach(shared_from_this());
    }

    boost::shared_ptr<Async::Job> ExtensionSubscription::Read(SubscriptionReader& reader, Async::ActionHandler& handler)
    {
        Async::ActionHive::Hive* hive = nullptr;
        {
            Lock lock(m_lock);
            hive = m_hive.get();
        }
        if (!hive)
            return Async::CompleteWithError(
                handler, MakeError(kNotStartedTag, kFailureCode, Common::Msg::DmlExtensionSubscriptionNotStarted));
        for (const boost::shared_ptr<ChildHolder>& holder : SnapshotHolders())
            holder->Run(*hive);
        const boost::function<void()> deliver =
            boost::bind(&ExtensionSubscription::Deliver, shared_from_this(), boost::ref(reader));
        WaitForEvents wait(*hive);
        // Runs until it has completed, whatever the client does with its handle.
        return Async::HeldJob::Start<Async::EmptyData>(
            handler, [&](const boost::shared_ptr<Async::EmptyData>&, Async::ActionHandler& h) {
                return Async::ExecuteWithSuccessCallback(wait, h, deliver);
            });
    }

    void ExtensionSubscription::Appeared(const Por::View::Unit& object)
    {
        if (!m_request.IsValidParent(object))
            return;
        const boost::shared_ptr<ChildHolder> holder =
            m_request.MakeChildHolder(Por::Util::CopyUnitShared(object, m_factory));
        Lock lock(m_lock);
        if (!m_closed)
            m_holders.insert(HolderMap::value_type(holder->GetKeyObject(), holder));
    }

    void ExtensionSubscription::Changed(const Por::View::Unit& keyObject, const Por::View::Unit& diff)
    {
        const boost::shared_ptr<ChildHolder> holder = FindChildHolder(keyObject);
        if (holder)
            holder->Update(diff);
    }

    void ExtensionSubscription::Disappeared(const Por::View::Unit& keyObject)
    {
        const boost::shared_ptr<ChildHolder> holder = RemoveChildHolder(keyObject);
        if (holder)
            holder->Stop();
    }

    boost::shared_ptr<ChildHolder> ExtensionSubscription::FindChildHolder(const Por::View::Unit& keyObject) const
    {
        Lock lock(m_lock);
        const HolderMap::const_iterator found = m_holders.find(&keyObject);
        return found == m_holders.end() ? boost::shared_ptr<ChildHolder>() : found->second;
    }

    boost::shared_ptr<ChildHolder> ExtensionSubscription::RemoveChildHolder(const Por::View::Unit& keyObject)
    {
        Lock lock(m_lock);
        const HolderMap::iterator found = m_holders.find(&keyObject);
        if (found == m_holders.end())
            return boost::shared_ptr<ChildHolder>();
        const boost::shared_ptr<ChildHolder> holder = found->second;
        m_holders.erase(found);
        m_pending.push_back(holder);
        return holder;
    }

    ChildHolders ExtensionSubscription::TakePending()
    {
        ChildHolders pending;
        Lock lock(m_lock);
        pending.swap(m_pending);
        return pending;
    }

    void ExtensionSubscription::Close()
    {
        Async::ActionHive::Hive* hive = nullptr;
        void* parentRead = nullptr;
        {
            Lock lock(m_lock);
            if (m_closed)
                return;
            m_closed = true;
            hive = m_hive.get();
            parentRead = m_parentRead;
            m_parentRead = nullptr;
        }
        if (hive && parentRead)
            hive->Remove(parentRead);
        StopAll();
        if (hive)
            hive->Detach(shared_from_this());
    }

    void ExtensionSubscription::StopAll()
    {
        ChildHolders stopped;
        {
            Lock lock(m_lock);
            for (const HolderMap::value_type& entry : m_holders)
            {
                m_pending.push_back(entry.second);
                stopped.push_back(entry.second);
            }
            m_holders.clear();
        }
        for (const boost::shared_ptr<ChildHolder>& holder : stopped)
            holder->Stop();
    }

    // The stopped holders go first: a parent that left and came back under
    // the same key is told gone before it is told there again.
    void ExtensionSubscription::Deliver(SubscriptionReader& reader)
    {
        {
            Lock lock(m_lock);
            if (m_closed)
                return;
        }
        for (const boost::shared_ptr<ChildHolder>& holder : TakePending())
            holder->DeliverTo(reader);
        for (const boost::shared_ptr<ChildHolder>& holder : SnapshotHolders())
            holder->DeliverTo(reader);
    }

    ChildHolders ExtensionSubscription::SnapshotHolders() const
    {
        ChildHolders holders;
        Lock lock(m_lock);
        for (const HolderMap::value_type& entry : m_holders)
            holders.push_back(entry.second);
        return holders;
    }
}
