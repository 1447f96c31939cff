#pragma once

#include "common/Mutex.h"
#include "dml/post/Disposables.h"
#include "dml/post/PostOffice.h"
#include "dml/store/ObjectRegistry.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

// The handles a server core hands out. Each forwards to a layer of the core
// and shares its ownership until it is disposed; from then on it answers
// every call with 0xFC0017 from a null object. Units nested deeper than
// Por::kMaxUnitNesting are refused with 0xFA000F through the handler before
// they reach the layers, whose equality and ordering recurse unbounded.
//
// Handles and threads: the rule of Async::Job (async/Job.h). The editor's
// calls and the post office's Subscribe and subscription Read complete the
// caller in the thread environment it called from, on whatever thread the
// layer completes. Their jobs keep the layer and the caller's wrapper until
// the layer has completed; letting go of the last handle before that
// cancels the call. A handle, and a subscription read through it, may be
// destroyed on any thread, before or after its core.
namespace Dml
{
    const std::uint32_t kEmptyRequestSpecificationCode = 0xFC001F;

    namespace Detail
    {
        // A handle's target: read once at the start of each call, replaced
        // once when the handle is disposed. A running call keeps its share.
        template <class T>
        class HandleTarget
        {
        public:
            explicit HandleTarget(const boost::shared_ptr<T>& target) : m_target(target) {}

            boost::shared_ptr<T> Get() const
            {
                Common::MutexLock lock(m_lock);
                return m_target;
            }

            // The previous target is let go outside the lock.
            void Replace(const boost::shared_ptr<T>& target)
            {
                boost::shared_ptr<T> previous = target;
                Common::MutexLock lock(m_lock);
                m_target.swap(previous);
            }

        private:
            mutable Common::Mutex m_lock;
            boost::shared_ptr<T> m_target VQA_GUARDED_BY(m_lock);
        };
    }

    // The writer handle. Completions reach the caller in the thread
    // environment it called in.
    class DisposableObjectEditor : public ObjectRegistry, public AsyncDisposable
    {
    public:
        DisposableObjectEditor(const boost::shared_ptr<ObjectRegistry>& target, DisposeManager& manager);
        ~DisposableObjectEditor() override;

        boost::shared_ptr<Async::Job> Register(const Por::View::Unit& object, Async::ActionHandler& handler) override;
        // A patch that changes nothing but "DmlTimeStamp" succeeds at once,
        // disposed or not.
        boost::shared_ptr<Async::Job> Update(
            const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override;

    protected:
        boost::shared_ptr<Async::Job> OnDispose(Async::ActionHandler& handler) override;

    private:
        Detail::HandleTarget<ObjectRegistry> m_target;
    };

    // The reader handle. A specification with neither unit is refused with
    // 0xFC001F, disposed or not. Completions, and those of the reads of its
    // subscriptions, reach the caller in the thread environment it called in.
    class DisposableServerPostOffice : public AsyncDisposable, public PostOffice
    {
    public:
        class SubscribeRequest;
        class UserContextSubscription;

        DisposableServerPostOffice(const boost::shared_ptr<PostOffice>& target, DisposeManager& manager);
        ~DisposableServerPostOffice() override;

        // A failed Subscribe leaves the caller's holder as it was.
        boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
            std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) override;

    protected:
        boost::shared_ptr<Async::Job> OnDispose(Async::ActionHandler& handler) override;

    private:
        Detail::HandleTarget<PostOffice> m_target;
    };

    // The handle of the central post office's registry face; calls pass
    // with the caller's own handler.
    class DisposablePostOfficeRegistry : public AsyncDisposable, public PostOfficeRegistry
    {
    public:
        DisposablePostOfficeRegistry(const boost::shared_ptr<PostOfficeRegistry>& target, DisposeManager& manager);
        ~DisposablePostOfficeRegistry() override;

        boost::shared_ptr<Async::Job> Register(
            const ViewSpec& zone, PostOffice& office, std::uint32_t& index, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Unregister(std::uint32_t index, Async::ActionHandler& handler) override;

    protected:
        boost::shared_ptr<Async::Job> OnDispose(Async::ActionHandler& handler) override;

    private:
        Detail::HandleTarget<PostOfficeRegistry> m_target;
    };
}
