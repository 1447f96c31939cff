#pragma once

#include "async/ActionHive.h"
#include "async/DelegatingActionHandler.h"
#include "common/Mutex.h"
#include "dml/post/PostOffice.h"
#include "dml/triggers/ExtensionConfig.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <memory>

// The child request of one reference for one parent: it subscribes to the
// child selection and keeps one value, the resolved object or the count.
namespace Dml
{
    // Both empty, or both set and equal.
    bool IsSamePattern(
        const boost::shared_ptr<const Por::View::Unit>& left, const boost::shared_ptr<const Por::View::Unit>& right);

    // Always held by shared handle (the factories of the kinds make it so).
    // The values are written by events and read by the child holder on
    // whatever threads those come; all of them are kept under the lock.
    class ExtensionBranchHolder : public Async::Action,
                                  public ReportReader,
                                  public SubscriptionReader,
                                  public boost::enable_shared_from_this<ExtensionBranchHolder>
    {
    public:
        class SubscriptionHolder;

        ~ExtensionBranchHolder() override;

        // Subscribes to the pattern; a failure goes unchanged to the handler.
        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override;
        // The value; clears the changed flag.
        virtual boost::shared_ptr<const Por::View::Unit> TakeResult() = 0;
        // Back to the initial value.
        virtual void Reset() = 0;
        // Declared again so that they have entries of their own after Reset.
        void Read(const Por::View::Unit& object) override = 0;
        void Appeared(const Por::View::Unit& object) override = 0;
        void Changed(const Por::View::Unit& keyObject, const Por::View::Unit& diff) override = 0;
        void Disappeared(const Por::View::Unit& keyObject) override = 0;

        // Subscribes (run once) while there is no subscription, then reads
        // it cyclically until the pattern is replaced.
        void RunWith(Async::ActionHive::Hive& hive);
        // A different pattern silences the old subscription and resets the
        // value; the next RunWith subscribes again.
        void SetPattern(const boost::shared_ptr<const Por::View::Unit>& pattern);

        const ExtensionReference& GetReference() const { return m_reference; }
        bool IsChanged() const;

    protected:
        ExtensionBranchHolder(PostOffice& postOffice, const boost::shared_ptr<const Por::View::Unit>& options,
            const ExtensionReference& reference, const boost::shared_ptr<const Por::View::Unit>& pattern,
            Por::Construction::UnitFactory& factory);

        // Guards the changed flag, the pattern, the subscription and its
        // stop, and the values of the kinds as well.
        mutable Common::Mutex m_lock;
        Por::Construction::UnitFactory& m_factory;
        bool m_changed VQA_GUARDED_BY(m_lock);

    private:
        class SubscribeAction;
        class ReadAction;

        std::auto_ptr<Async::Action> MakeSubscribeAction(const boost::shared_ptr<SubscriptionHolder>& holder)
            VQA_REQUIRES(m_lock);
        // Takes the cyclic read out of the hive and silences the holder;
        // called without the lock.
        static void EndSubscription(
            const boost::function<void()>& stop, const boost::shared_ptr<SubscriptionHolder>& holder);
        // A failed subscribe: the next RunWith tries again.
        void ForgetSubscriptionHolder(const SubscriptionHolder* holder);

        PostOffice& m_postOffice;
        boost::shared_ptr<const Por::View::Unit> m_options;
        ExtensionReference m_reference;
        boost::function<void()> m_stop VQA_GUARDED_BY(m_lock);
        boost::shared_ptr<SubscriptionHolder> m_subscriptionHolder VQA_GUARDED_BY(m_lock);
        boost::shared_ptr<const Por::View::Unit> m_pattern VQA_GUARDED_BY(m_lock);
    };

    // Receives the child request's objects and events for one subscription
    // and owns that subscription. The branch is reached weakly: a branch gone
    // before its subscription gets no more calls.
    class ExtensionBranchHolder::SubscriptionHolder : public ReportReader, public SubscriptionReader
    {
    public:
        class SetSubscriptionHandler;

        explicit SubscriptionHolder(const boost::weak_ptr<ExtensionBranchHolder>& branch);

        // A different subscription replaces (and deletes) the held one.
        void SetSubscription(std::auto_ptr<Subscription> subscription);
        bool IsActive() const;
        bool HasSubscription() const;
        // Later calls are dropped.
        void Deactivate();

        // Reads the held subscription with this holder as reader.
        boost::shared_ptr<Async::Job> ReadSubscription(Async::ActionHandler& handler);

        void Read(const Por::View::Unit& object) override;
        void Appeared(const Por::View::Unit& object) override;
        void Changed(const Por::View::Unit& keyObject, const Por::View::Unit& diff) override;
        void Disappeared(const Por::View::Unit& keyObject) override;

    private:
        friend class ExtensionBranchHolder;

        // The branch while this holder is active.
        boost::shared_ptr<ExtensionBranchHolder> GetActiveBranch() const;

        boost::weak_ptr<ExtensionBranchHolder> m_branch;
        // Guards the active flag and the subscription.
        mutable Common::Mutex m_lock;
        bool m_active VQA_GUARDED_BY(m_lock);
        std::auto_ptr<Subscription> m_subscription VQA_GUARDED_BY(m_lock);
    };

    // In front of the subscriber's handler: a successful subscribe hands its
    // subscription to the holder, a failed one lets the branch try again.
    class ExtensionBranchHolder::SubscriptionHolder::SetSubscriptionHandler : public Async::DelegatingActionHandler
    {
    public:
        explicit SetSubscriptionHandler(SubscriptionHolder& holder) : m_holder(holder) {}

        std::auto_ptr<Subscription>& GetSlot() { return m_slot; }
        Common::Error ProcessResult(const Common::Error& result) override;

    private:
        SubscriptionHolder& m_holder;
        std::auto_ptr<Subscription> m_slot;
    };

    // Resolve-attach: the referenced object, none or nil while unresolved.
    class ChildBranchResolverHolder final : public ExtensionBranchHolder
    {
    public:
        static boost::shared_ptr<ExtensionBranchHolder> Create(PostOffice& postOffice,
            const boost::shared_ptr<const Por::View::Unit>& options, const ExtensionReference& reference,
            const boost::shared_ptr<const Por::View::Unit>& pattern, Por::Construction::UnitFactory& factory);

        ChildBranchResolverHolder(PostOffice& postOffice, const boost::shared_ptr<const Por::View::Unit>& options,
            const ExtensionReference& reference, const boost::shared_ptr<const Por::View::Unit>& pattern,
            Por::Construction::UnitFactory& factory);

        boost::shared_ptr<const Por::View::Unit> TakeResult() override;
        void Reset() override;

        void Read(const Por::View::Unit& object) override;
        void Appeared(const Por::View::Unit& object) override;
        void Changed(const Por::View::Unit& keyObject, const Por::View::Unit& diff) override;
        void Disappeared(const Por::View::Unit& keyObject) override;

    private:
        // None when strict, a nil unit otherwise.
        boost::shared_ptr<const Por::View::Unit> MakeInitialValue() const;
        void SetCurrent(const Por::View::Unit& object);

        bool m_strict;
        boost::shared_ptr<const Por::View::Unit> m_current;
    };

    // Counting: a direct branch takes the count from the counter object that
    // the counting post office reports, any other counts objects itself.
    class ChildBranchCounterHolder final : public ExtensionBranchHolder
    {
    public:
        // Direct branches ask with MakeCountingOptions in place of the
        // given options.
        static boost::shared_ptr<ExtensionBranchHolder> Create(PostOffice& postOffice,
            const boost::shared_ptr<const Por::View::Unit>& options, const ExtensionReference& reference,
            const boost::shared_ptr<const Por::View::Unit>& pattern, Por::Construction::UnitFactory& factory);

        ChildBranchCounterHolder(PostOffice& postOffice, const boost::shared_ptr<const Por::View::Unit>& options,
            const ExtensionReference& reference, const boost::shared_ptr<const Por::View::Unit>& pattern, bool direct,
            Por::Construction::UnitFactory& factory);

        // A pattern without "JoinById" and "Join" reached through properties.
        static bool IsDirectCount(const boost::shared_ptr<const Por::View::Unit>& pattern);
        // The options with a counter template and no limit below 4294967295.
        static boost::shared_ptr<const Por::View::Unit> MakeCountingOptions(
            const boost::shared_ptr<const Por::View::Unit>& options, Por::Construction::UnitFactory& factory);

        boost::shared_ptr<const Por::View::Unit> TakeResult() override;
        void Reset() override;

        void Read(const Por::View::Unit& object) override;
        void Appeared(const Por::View::Unit& object) override;
        void Changed(const Por::View::Unit& keyObject, const Por::View::Unit& diff) override;
        void Disappeared(const Por::View::Unit& keyObject) override;

    private:
        bool m_direct;
        std::uint64_t m_count;
    };
}
