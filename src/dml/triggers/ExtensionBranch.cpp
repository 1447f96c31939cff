#include "dml/triggers/ExtensionBranch.h"

#include "async/Completion.h"
#include "async/LifeCycle.h"
#include "async/SynchronousAction.h"
#include "common/MakeShared.h"
#include "dml/store/QueryOptions.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "por/ops/UnitEquality.h"
#include "por/ops/UnitMerge.h"

#include <boost/bind/bind.hpp>

#include <limits>

namespace Dml
{
    namespace
    {
        typedef Common::MutexLock Lock;

        boost::shared_ptr<const Por::View::Unit> Share(std::auto_ptr<Por::Construction::Unit> unit)
        {
            return boost::shared_ptr<const Por::View::Unit>(unit.release());
        }

        // The post office's Subscribe as an action, for the handler put in
        // front of the caller's.
        class SubscribeCall : public Async::Action
        {
        public:
            SubscribeCall(PostOffice& postOffice, const ViewSpec& specification, ReportReader& reader,
                std::auto_ptr<Subscription>& slot)
                : m_postOffice(postOffice), m_specification(specification), m_reader(reader), m_slot(slot)
            {
            }

            boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
            {
                return m_postOffice.Subscribe(m_specification, m_reader, m_slot, handler);
            }

        private:
            PostOffice& m_postOffice;
            const ViewSpec& m_specification;
            ReportReader& m_reader;
            std::auto_ptr<Subscription>& m_slot;
        };
    }

    bool IsSamePattern(
        const boost::shared_ptr<const Por::View::Unit>& left, const boost::shared_ptr<const Por::View::Unit>& right)
    {
        if (!left || !right)
            return !left && !right;
        return Por::Util::UnitsEqual(*left, *right);
    }

    // Subscribes with a fresh handler in front of the caller's; the job
    // keeps the subscription holder alive.
    class ExtensionBranchHolder::SubscribeAction : public Async::Action
    {
    public:
        SubscribeAction(
            PostOffice& postOffice, const ViewSpec& specification, const boost::shared_ptr<SubscriptionHolder>& holder)
            : m_postOffice(postOffice), m_specification(specification), m_holder(holder)
        {
        }

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
        {
            const boost::shared_ptr<SubscriptionHolder::SetSubscriptionHandler> setter(
                new SubscriptionHolder::SetSubscriptionHandler(*m_holder));
            SubscribeCall call(m_postOffice, m_specification, *m_holder, setter->GetSlot());
            Async::Detail::ActionWithCustomHandler withSetter(call, setter);
            return Async::Detail::MakeLifeCycleJob(withSetter.Execute(handler), m_holder);
        }

    private:
        PostOffice& m_postOffice;
        ViewSpec m_specification;
        boost::shared_ptr<SubscriptionHolder> m_holder;
    };

    // One read of the child subscription; keeps its holder alive.
    class ExtensionBranchHolder::ReadAction : public Async::Action
    {
    public:
        explicit ReadAction(const boost::shared_ptr<SubscriptionHolder>& holder) : m_holder(holder) {}

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
        {
            return Async::Detail::MakeLifeCycleJob(m_holder->ReadSubscription(handler), m_holder);
        }

    private:
        boost::shared_ptr<SubscriptionHolder> m_holder;
    };

    ExtensionBranchHolder::ExtensionBranchHolder(PostOffice& postOffice,
        const boost::shared_ptr<const Por::View::Unit>& options, const ExtensionReference& reference,
        const boost::shared_ptr<const Por::View::Unit>& pattern, Por::Construction::UnitFactory& factory)
        : m_factory(factory),
          m_changed(false),
          m_postOffice(postOffice),
          m_options(options),
          m_reference(reference),
          m_pattern(pattern)
    {
    }

    ExtensionBranchHolder::~ExtensionBranchHolder() {}

    boost::shared_ptr<Async::Job> ExtensionBranchHolder::Execute(Async::ActionHandler& handler)
    {
        std::auto_ptr<Async::Action> subscribe;
        boost::function<void()> stop;
        boost::shared_ptr<SubscriptionHolder> replaced;
        {
            Lock lock(m_lock);
            // No child selection, no child request.
            if (!m_pattern)
                return Async::CompleteWithSuccess(handler);
            stop.swap(m_stop);
            replaced = m_subscriptionHolder;
            m_subscriptionHolder = Common::MakeShared<SubscriptionHolder>(weak_from_this());
            subscribe = MakeSubscribeAction(m_subscriptionHolder);
        }
        // A subscription started before must not count twice.
        EndSubscription(stop, replaced);
        return subscribe->Execute(handler);
    }

    std::auto_ptr<Async::Action> ExtensionBranchHolder::MakeSubscribeAction(
        const boost::shared_ptr<SubscriptionHolder>& holder)
    {
        return std::auto_ptr<Async::Action>(new SubscribeAction(m_postOffice, ViewSpec(m_pattern, m_options), holder));
    }

    void ExtensionBranchHolder::RunWith(Async::ActionHive::Hive& hive)
    {
        std::auto_ptr<Async::Action> action;
        boost::shared_ptr<SubscriptionHolder> reading;
        {
            Lock lock(m_lock);
            if (m_stop || !m_pattern)
                return;
            if (!m_subscriptionHolder)
            {
                m_subscriptionHolder = Common::MakeShared<SubscriptionHolder>(weak_from_this());
                action = MakeSubscribeAction(m_subscriptionHolder);
            }
            else if (m_subscriptionHolder->HasSubscription())
            {
                reading = m_subscriptionHolder;
                action.reset(new ReadAction(reading));
            }
            else
                return;
        }
        if (!reading)
        {
            hive.Add(action);
            return;
        }
        void* const registration = hive.AddCyclic(action);
        bool stale = false;
        {
            Lock lock(m_lock);
            // The pattern was replaced, or another RunWith got there first,
            // while the hive was being called.
            stale = m_stop || m_subscriptionHolder != reading;
            if (!stale)
                m_stop = boost::bind(&Async::ActionHive::Hive::Remove, &hive, registration);
        }
        if (stale)
            hive.Remove(registration);
    }

    void ExtensionBranchHolder::SetPattern(const boost::shared_ptr<const Por::View::Unit>& pattern)
    {
        boost::function<void()> stop;
        boost::shared_ptr<SubscriptionHolder> holder;
        {
            Lock lock(m_lock);
            if (IsSamePattern(pattern, m_pattern))
                return;
            stop.swap(m_stop);
            holder.swap(m_subscriptionHolder);
            m_pattern.reset();
        }
        EndSubscription(stop, holder);
        Lock lock(m_lock);
        m_pattern = pattern;
        Reset();
    }

    void ExtensionBranchHolder::EndSubscription(
        const boost::function<void()>& stop, const boost::shared_ptr<SubscriptionHolder>& holder)
    {
        if (stop)
            stop();
        if (holder)
            holder->Deactivate();
    }

    bool ExtensionBranchHolder::IsChanged() const
    {
        Lock lock(m_lock);
        return m_changed;
    }

    void ExtensionBranchHolder::ForgetSubscriptionHolder(const SubscriptionHolder* holder)
    {
        Lock lock(m_lock);
        if (m_subscriptionHolder.get() == holder)
            m_subscriptionHolder.reset();
    }

    ExtensionBranchHolder::SubscriptionHolder::SubscriptionHolder(const boost::weak_ptr<ExtensionBranchHolder>& branch)
        : m_branch(branch), m_active(true)
    {
    }

    void ExtensionBranchHolder::SubscriptionHolder::SetSubscription(std::auto_ptr<Subscription> subscription)
    {
        std::auto_ptr<Subscription> replaced;
        {
            Lock lock(m_lock);
            if (subscription.get() == m_subscription.get())
            {
                subscription.release();
                return;
            }
            replaced = m_subscription;
            m_subscription = subscription;
        }
    }

    bool ExtensionBranchHolder::SubscriptionHolder::IsActive() const
    {
        Lock lock(m_lock);
        return m_active;
    }

    bool ExtensionBranchHolder::SubscriptionHolder::HasSubscription() const
    {
        Lock lock(m_lock);
        return m_subscription.get() != nullptr;
    }

    void ExtensionBranchHolder::SubscriptionHolder::Deactivate()
    {
        Lock lock(m_lock);
        m_active = false;
    }

    boost::shared_ptr<Async::Job> ExtensionBranchHolder::SubscriptionHolder::ReadSubscription(
        Async::ActionHandler& handler)
    {
        Subscription* subscription = nullptr;
        {
            Lock lock(m_lock);
            subscription = m_subscription.get();
        }
        // Never replaced by none, so it lives as long as this holder.
        if (!subscription)
            return Async::CompleteWithSuccess(handler);
        return subscription->Read(*this, handler);
    }

    boost::shared_ptr<ExtensionBranchHolder> ExtensionBranchHolder::SubscriptionHolder::GetActiveBranch() const
    {
        {
            Lock lock(m_lock);
            if (!m_active)
                return boost::shared_ptr<ExtensionBranchHolder>();
        }
        return m_branch.lock();
    }

    void ExtensionBranchHolder::SubscriptionHolder::Read(const Por::View::Unit& object)
    {
        if (const boost::shared_ptr<ExtensionBranchHolder> branch = GetActiveBranch())
            static_cast<ReportReader&>(*branch).Read(object);
    }

    void ExtensionBranchHolder::SubscriptionHolder::Appeared(const Por::View::Unit& object)
    {
        if (const boost::shared_ptr<ExtensionBranchHolder> branch = GetActiveBranch())
            branch->Appeared(object);
    }

    void ExtensionBranchHolder::SubscriptionHolder::Changed(
        const Por::View::Unit& keyObject, const Por::View::Unit& diff)
    {
        if (const boost::shared_ptr<ExtensionBranchHolder> branch = GetActiveBranch())
            branch->Changed(keyObject, diff);
    }

    void ExtensionBranchHolder::SubscriptionHolder::Disappeared(const Por::View::Unit& keyObject)
    {
        if (const boost::shared_ptr<ExtensionBranchHolder> branch = GetActiveBranch())
            branch->Disappeared(keyObject);
    }

    Common::Error ExtensionBranchHolder::SubscriptionHolder::SetSubscriptionHandler::ProcessResult(
        const Common::Error& result)
    {
        if (result.Succeeded())
            m_holder.SetSubscription(m_slot);
        else if (const boost::shared_ptr<ExtensionBranchHolder> branch = m_holder.m_branch.lock())
            branch->ForgetSubscriptionHolder(&m_holder);
        return result;
    }

    boost::shared_ptr<ExtensionBranchHolder> ChildBranchResolverHolder::Create(PostOffice& postOffice,
        const boost::shared_ptr<const Por::View::Unit>& options, const ExtensionReference& reference,
        const boost::shared_ptr<const Por::View::Unit>& pattern, Por::Construction::UnitFactory& factory)
    {
        return Common::MakeShared<ChildBranchResolverHolder>(postOffice, options, reference, pattern, factory);
    }

    ChildBranchResolverHolder::ChildBranchResolverHolder(PostOffice& postOffice,
        const boost::shared_ptr<const Por::View::Unit>& options, const ExtensionReference& reference,
        const boost::shared_ptr<const Por::View::Unit>& pattern, Por::Construction::UnitFactory& factory)
        : ExtensionBranchHolder(postOffice, options, reference, pattern, factory),
          m_strict(ResolveAttachConfig::IsStrict(*reference.unit))
    {
        m_current = MakeInitialValue();
    }

    boost::shared_ptr<const Por::View::Unit> ChildBranchResolverHolder::MakeInitialValue() const
    {
        if (m_strict)
            return boost::shared_ptr<const Por::View::Unit>();
        return Share(m_factory.CreateNil());
    }

    void ChildBranchResolverHolder::SetCurrent(const Por::View::Unit& object)
    {
        const boost::shared_ptr<const Por::View::Unit> copy = Share(Por::Util::CopyUnit(object, m_factory));
        Lock lock(m_lock);
        m_changed = true;
        m_current = copy;
    }

    boost::shared_ptr<const Por::View::Unit> ChildBranchResolverHolder::TakeResult()
    {
        Lock lock(m_lock);
        m_changed = false;
        return m_current;
    }

    void ChildBranchResolverHolder::Reset()
    {
        Lock lock(m_lock);
        const boost::shared_ptr<const Por::View::Unit> initial = MakeInitialValue();
        if (m_strict)
            m_changed = m_current != nullptr;
        else
            m_changed = !m_current || !Por::Util::UnitsEqual(*m_current, *initial);
        m_current = initial;
    }

    void ChildBranchResolverHolder::Read(const Por::View::Unit& object) { SetCurrent(object); }

    void ChildBranchResolverHolder::Appeared(const Por::View::Unit& object) { SetCurrent(object); }

    void ChildBranchResolverHolder::Changed(const Por::View::Unit&, const Por::View::Unit& diff)
    {
        Lock lock(m_lock);
        m_changed = true;
        // A change of an object never seen has nothing to apply to.
        if (m_current)
            m_current = Share(Por::Util::ApplyDiff(*m_current, diff, m_factory));
    }

    void ChildBranchResolverHolder::Disappeared(const Por::View::Unit&)
    {
        const boost::shared_ptr<const Por::View::Unit> initial = MakeInitialValue();
        Lock lock(m_lock);
        m_changed = true;
        m_current = initial;
    }

    boost::shared_ptr<ExtensionBranchHolder> ChildBranchCounterHolder::Create(PostOffice& postOffice,
        const boost::shared_ptr<const Por::View::Unit>& options, const ExtensionReference& reference,
        const boost::shared_ptr<const Por::View::Unit>& pattern, Por::Construction::UnitFactory& factory)
    {
        const bool direct = IsDirectCount(pattern);
        return Common::MakeShared<ChildBranchCounterHolder>(
            postOffice, direct ? MakeCountingOptions(options, factory) : options, reference, pattern, direct, factory);
    }

    ChildBranchCounterHolder::ChildBranchCounterHolder(PostOffice& postOffice,
        const boost::shared_ptr<const Por::View::Unit>& options, const ExtensionReference& reference,
        const boost::shared_ptr<const Por::View::Unit>& pattern, bool direct, Por::Construction::UnitFactory& factory)
        : ExtensionBranchHolder(postOffice, options, reference, pattern, factory), m_direct(direct), m_count(0)
    {
    }

    bool ChildBranchCounterHolder::IsDirectCount(const boost::shared_ptr<const Por::View::Unit>& pattern)
    {
        return pattern && !Por::Util::HasTraitInTree(*pattern, "JoinById") &&
            !Por::Util::HasTraitInTree(*pattern, "Join");
    }

    boost::shared_ptr<const Por::View::Unit> ChildBranchCounterHolder::MakeCountingOptions(
        const boost::shared_ptr<const Por::View::Unit>& options, Por::Construction::UnitFactory& factory)
    {
        std::auto_ptr<Por::Construction::Unit> counting = Por::Util::CopyAsComposite(options, factory);
        Query::AddCounter(*counting, factory);
        Query::SetLimit(*counting, std::numeric_limits<std::uint32_t>::max(), factory);
        return Share(counting);
    }

    boost::shared_ptr<const Por::View::Unit> ChildBranchCounterHolder::TakeResult()
    {
        std::uint64_t count = 0;
        {
            Lock lock(m_lock);
            m_changed = false;
            count = m_count;
        }
        return Share(m_factory.CreateValue(static_cast<unsigned long long>(count)));
    }

    void ChildBranchCounterHolder::Reset()
    {
        Lock lock(m_lock);
        m_changed = m_count != 0;
        m_count = 0;
    }

    void ChildBranchCounterHolder::Read(const Por::View::Unit& object)
    {
        Lock lock(m_lock);
        m_changed = true;
        if (m_direct)
            m_count = Query::GetCounterValue(object);
        else
            ++m_count;
    }

    void ChildBranchCounterHolder::Appeared(const Por::View::Unit&)
    {
        Lock lock(m_lock);
        m_changed = true;
        ++m_count;
    }

    void ChildBranchCounterHolder::Changed(const Por::View::Unit&, const Por::View::Unit&) {}

    void ChildBranchCounterHolder::Disappeared(const Por::View::Unit&)
    {
        Lock lock(m_lock);
        m_changed = true;
        // A disappearance ahead of its object must not wrap the count.
        if (m_count > 0)
            --m_count;
    }
}
