#pragma once

#include "async/Gateway.h"
#include "common/Mutex.h"
#include "dml/post/Disposable.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <shared_mutex>
#include <unordered_map>

namespace Dml
{
    // An object a dispose manager lists until it is disposed or destroyed.
    // An asynchronous one must not be destroyed while its OnDispose runs:
    // the handles here finish theirs inside Dispose.
    // The most derived class calls Attach last in its constructor and Detach
    // first in its destructor, so that a dispose-all running on another
    // thread never reaches a part-built or part-destroyed object.
    class DisposableObjectRegistry;

    namespace Detail
    {
        // Tells the objects listed with a dispose manager whether it still
        // exists; they hold it shared while they call the manager.
        struct ManagerLifetime
        {
            std::shared_mutex lock;
            bool alive = true;
        };
    }

    class DisposableBase : public Disposable
    {
    public:
        ~DisposableBase() override;

    protected:
        explicit DisposableBase(DisposeManager& manager);

        // Lists the object with its manager.
        void Attach();
        // True exactly once in the object's life, and never after Detach.
        bool MarkDisposed();
        // Unlists the object, waiting for a Dispose of it that a dispose-all
        // is making, also when it has been disposed before; never calls the
        // manager under the object's lock, which that Dispose takes.
        void Detach();

    private:
        Common::Mutex m_lock;
        // Kept once disposed, so that the destructor still meets a dispose
        // being made.
        DisposeManager* m_manager VQA_GUARDED_BY(m_lock);
        bool m_disposed VQA_GUARDED_BY(m_lock);
        // Set when the manager is a core's: a handle may outlive it.
        const boost::shared_ptr<Detail::ManagerLifetime> m_managerLifetime;
    };

    // A disposable whose closing is synchronous.
    class SyncDisposable : public DisposableBase
    {
    public:
        // Completes at once with success; the first one runs OnDispose.
        boost::shared_ptr<Async::Job> Dispose(Async::ActionHandler& handler) override;

    protected:
        explicit SyncDisposable(DisposeManager& manager);

        virtual void OnDispose();
    };

    // A disposable whose closing is an asynchronous operation, run once
    // under the object's own gateway.
    class AsyncDisposable : public DisposableBase
    {
    public:
        // The first one completes with the result of OnDispose; later ones
        // complete at once with success.
        boost::shared_ptr<Async::Job> Dispose(Async::ActionHandler& handler) override;

    protected:
        explicit AsyncDisposable(DisposeManager& manager);

        virtual boost::shared_ptr<Async::Job> OnDispose(Async::ActionHandler& handler) = 0;

    private:
        Async::Gateway m_gateway;
    };

    // The dispose manager of a server core. A dispose-all takes the whole
    // list and lets the manager's lock go at once; each entry it took stays
    // reachable to Remove, so that an object destroyed meanwhile is skipped,
    // and one destroyed while its Dispose is being made waits for that call.
    class DisposableObjectRegistry : public DisposeManager
    {
    public:
        DisposableObjectRegistry();
        ~DisposableObjectRegistry() override;

        void Add(Disposable* disposable) override;
        void Remove(Disposable* disposable) override;

        // Disposes every object listed now, all at once; completes when each
        // dispose has completed. Failed disposes other than cancellations
        // are traced at level 4 and do not stop the others. The manager must
        // outlive the call, not the job.
        boost::shared_ptr<Async::Job> DisposeAll(Async::ActionHandler& handler);

        const boost::shared_ptr<Detail::ManagerLifetime>& GetLifetime() const { return m_lifetime; }

    private:
        class DisposeJob;
        struct Listing;
        typedef std::list<boost::shared_ptr<Listing>> Entries;

        // The whole list in order of addition; the manager is left empty.
        Entries TakeEntries();
        // Lists again, at the front, what a failed dispose-all had left.
        void Restore(Entries& rest);
        // A dispose-all has passed the entry.
        void Passed(const boost::shared_ptr<Listing>& listing);

        Common::Mutex m_lock;
        // The open objects in order of addition.
        Entries m_entries VQA_GUARDED_BY(m_lock);
        // Every entry not yet removed or passed, listed or taken.
        std::unordered_multimap<Disposable*, boost::shared_ptr<Listing>> m_index VQA_GUARDED_BY(m_lock);
        const boost::shared_ptr<Detail::ManagerLifetime> m_lifetime;
    };
}
