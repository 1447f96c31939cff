/*
 * Keeps bare pointers to the registered disposables and running totals of the add and remove
 * calls, all under one mutex. It neither owns nor disposes what it lists.
 */
#pragma once

#include "common/Mutex.h"
#include "dml/post/Disposable.h"

#include <algorithm>
#include <vector>

namespace TestSupport
{
    // Lists what is added and forgets what is removed; thread-safe.
    class RecordingDisposeManager : public Dml::DisposeManager
    {
    public:
        void Add(Dml::Disposable* disposable) override
        {
            Common::MutexLock lock(m_mutex);
            ++m_added;
            m_listed.push_back(disposable);
        }

        void Remove(Dml::Disposable* disposable) override
        {
            Common::MutexLock lock(m_mutex);
            ++m_removed;
            // Drops every entry equal to the pointer, and counts the call even when none matches.
            // After Add(a), Add(a), Remove(a) the list is empty, with two added and one removed.
            m_listed.erase(std::remove(m_listed.begin(), m_listed.end(), disposable), m_listed.end());
        }

        // Takes everything listed out, as a dispose-all does before it
        // disposes each.
        std::vector<Dml::Disposable*> TakeAll()
        {
            Common::MutexLock lock(m_mutex);
            std::vector<Dml::Disposable*> taken;
            // The swap empties the list under the lock and leaves both totals alone. The caller
            // then works on its own vector, without the lock.
            taken.swap(m_listed);
            return taken;
        }

        std::vector<Dml::Disposable*> Listed()
        {
            Common::MutexLock lock(m_mutex);
            return m_listed;
        }

        int Added()
        {
            Common::MutexLock lock(m_mutex);
            return m_added;
        }

        int Removed()
        {
            Common::MutexLock lock(m_mutex);
            return m_removed;
        }

    private:
        Common::Mutex m_mutex;
        std::vector<Dml::Disposable*> m_listed VQA_GUARDED_BY(m_mutex);
        int m_added VQA_GUARDED_BY(m_mutex) = 0;
        int m_removed VQA_GUARDED_BY(m_mutex) = 0;
    };
}
