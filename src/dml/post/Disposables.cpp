#include "dml/post/Disposables.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/FullBarrier.h"
#include "async/OneStepJob.h"
#include "common/MakeShared.h"

#include <mutex>
#include <shared_mutex>

namespace Dml
{
    namespace
    {
        // Stateless, so that a barrier job still running after the dispose
        // job has gone never reaches a destroyed one.
        Async::BarrierErrorTracer& GetDisposeErrorTracer()
        {
            static Async::BarrierErrorTracer tracer;
            return tracer;
        }

        class DisposeAction : public Async::Action
        {
        public:
            explicit DisposeAction(Disposable& disposable) : m_disposable(disposable) {}

            boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
            {
                return m_disposable.Dispose(handler);
            }

        private:
            Disposable& m_disposable;
        };

        struct OnDisposeCall
        {
            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) const
            {
                return (disposable->*onDispose)(handler);
            }

            AsyncDisposable* disposable;
            boost::shared_ptr<Async::Job> (AsyncDisposable::*onDispose)(Async::ActionHandler&);
        };
    }

    namespace
    {
        boost::shared_ptr<Detail::ManagerLifetime> LifetimeOf(DisposeManager& manager)
        {
            const DisposableObjectRegistry* const registry = dynamic_cast<DisposableObjectRegistry*>(&manager);
            return registry ? registry->GetLifetime() : boost::shared_ptr<Detail::ManagerLifetime>();
        }
    }

    DisposableBase::DisposableBase(DisposeManager& manager)
        : m_manager(&manager), m_disposed(false), m_managerLifetime(LifetimeOf(manager))
    {
    }

    DisposableBase::~DisposableBase() { Detach(); }

    void DisposableBase::Attach()
    {
        DisposeManager* manager;
        {
            Common::MutexLock lock(m_lock);
            manager = m_manager;
        }
        if (manager)
            manager->Add(this);
    }

    bool DisposableBase::MarkDisposed()
    {
        Common::MutexLock lock(m_lock);
        if (m_disposed || !m_manager)
            return false;
        m_disposed = true;
        return true;
    }

    void DisposableBase::Detach()
    {
        DisposeManager* manager;
        {
            Common::MutexLock lock(m_lock);
            manager = m_manager;
            m_manager = nullptr;
        }
        if (!manager)
            return;
        if (!m_managerLifetime)
        {
            manager->Remove(this);
            return;
        }
        // Shared: a dispose-all may destroy further objects meanwhile.
        std::shared_lock<std::shared_mutex> lifetime(m_managerLifetime->lock);
        if (m_managerLifetime->alive)
            manager->Remove(this);
    }

    SyncDisposable::SyncDisposable(DisposeManager& manager) : DisposableBase(manager) {}

    boost::shared_ptr<Async::Job> SyncDisposable::Dispose(Async::ActionHandler& handler)
    {
        if (MarkDisposed())
            OnDispose();
        return Async::CompleteWithSuccess(handler);
    }

    void SyncDisposable::OnDispose() {}

    AsyncDisposable::AsyncDisposable(DisposeManager& manager) : DisposableBase(manager) {}

    boost::shared_ptr<Async::Job> AsyncDisposable::Dispose(Async::ActionHandler& handler)
    {
        // Made first: once marked, the object must reach OnDispose.
        const OnDisposeCall call = {this, &AsyncDisposable::OnDispose};
        const boost::shared_ptr<Async::Detail::GatewayJob<OnDisposeCall>> job =
            Common::MakeShared<Async::Detail::GatewayJob<OnDisposeCall>>(call);
        if (!MarkDisposed())
            return Async::CompleteWithSuccess(handler);
        job->Start(m_gateway, &Async::Gateway::Capture, handler);
        return job;
    }

    struct DisposableObjectRegistry::Listing
    {
        explicit Listing(Disposable* disposable) : key(disposable), object(disposable), listed(false) {}

        Disposable* const key;
        // Held while a dispose-all calls the object's Dispose; Remove takes
        // it to clear the object.
        Common::Mutex lock;
        Disposable* object VQA_GUARDED_BY(lock);
        // Under the manager's lock: whether the manager's list holds the
        // entry, and where.
        bool listed;
        Entries::iterator position;
    };

    // Disposes what it took from the manager. The manager is used only
    // while the job starts, inside DisposeAll.
    class DisposableObjectRegistry::DisposeJob : public Async::OneStepJob
    {
    public:
        explicit DisposeJob(DisposableObjectRegistry& manager) : m_manager(manager), m_entries(manager.TakeEntries()) {}

        // The job's one action.
        boost::shared_ptr<Async::Job> Run(Async::ActionHandler& handler)
        {
            Async::FullBarrier barrier(GetDisposeErrorTracer());
            while (!m_entries.empty())
            {
                const boost::shared_ptr<Listing> listing = m_entries.front();
                try
                {
                    Common::MutexLock lock(listing->lock);
                    if (listing->object)
                    {
                        DisposeAction action(*listing->object);
                        barrier.Execute(action);
                    }
                }
                catch (...)
                {
                    // What is left is listed again for a later dispose-all.
                    m_manager.Restore(m_entries);
                    throw;
                }
                m_entries.pop_front();
                m_manager.Passed(listing);
            }
            return barrier.Wait(handler);
        }

    private:
        DisposableObjectRegistry& m_manager;
        Entries m_entries;
    };

    DisposableObjectRegistry::DisposableObjectRegistry() : m_lifetime(Common::MakeShared<Detail::ManagerLifetime>()) {}

    DisposableObjectRegistry::~DisposableObjectRegistry()
    {
        // Objects destroyed from here on leave the manager alone.
        std::unique_lock<std::shared_mutex> lifetime(m_lifetime->lock);
        m_lifetime->alive = false;
    }

    void DisposableObjectRegistry::Add(Disposable* disposable)
    {
        const boost::shared_ptr<Listing> listing = Common::MakeShared<Listing>(disposable);
        Common::MutexLock lock(m_lock);
        m_entries.push_back(listing);
        try
        {
            m_index.emplace(disposable, listing);
        }
        catch (...)
        {
            m_entries.pop_back();
            throw;
        }
        listing->listed = true;
        listing->position = --m_entries.end();
    }

    void DisposableObjectRegistry::Remove(Disposable* disposable)
    {
        // One entry at a time, so that nothing is allocated: destructors
        // call this.
        for (;;)
        {
            boost::shared_ptr<Listing> listing;
            {
                Common::MutexLock lock(m_lock);
                const auto found = m_index.find(disposable);
                if (found == m_index.end())
                    return;
                listing = found->second;
                m_index.erase(found);
                if (listing->listed)
                {
                    m_entries.erase(listing->position);
                    listing->listed = false;
                }
            }
            // Waits for a Dispose being made of it, unless on this thread.
            Common::MutexLock lock(listing->lock);
            listing->object = nullptr;
        }
    }

    DisposableObjectRegistry::Entries DisposableObjectRegistry::TakeEntries()
    {
        Entries taken;
        Common::MutexLock lock(m_lock);
        taken.swap(m_entries);
        for (const boost::shared_ptr<Listing>& listing : taken)
            listing->listed = false;
        return taken;
    }

    void DisposableObjectRegistry::Restore(Entries& rest)
    {
        Common::MutexLock lock(m_lock);
        for (Entries::iterator it = rest.begin(); it != rest.end(); ++it)
        {
            (*it)->listed = true;
            (*it)->position = it;
        }
        // The positions stay valid in the list they move to.
        m_entries.splice(m_entries.begin(), rest);
    }

    void DisposableObjectRegistry::Passed(const boost::shared_ptr<Listing>& listing)
    {
        Common::MutexLock lock(m_lock);
        const auto range = m_index.equal_range(listing->key);
        for (auto it = range.first; it != range.second; ++it)
        {
            if (it->second == listing)
            {
                m_index.erase(it);
                return;
            }
        }
    }

    boost::shared_ptr<Async::Job> DisposableObjectRegistry::DisposeAll(Async::ActionHandler& handler)
    {
        struct RunCall
        {
            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& h) { return job.Run(h); }
            DisposeJob& job;
        };

        const boost::shared_ptr<DisposeJob> job = Common::MakeShared<DisposeJob>(*this);
        RunCall call = {*job};
        Async::ActionRefAdaptor<RunCall> action(call);
        job->Start(action, handler);
        return job;
    }
}
