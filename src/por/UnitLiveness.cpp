/*
 * Keeps the table that links unit addresses to the watches on them. A watch enters itself on
 * construction and leaves on destruction; in between, the report of a destroyed unit clears its
 * alive flag. One lock covers table and flags, so a watch cannot vanish while it is being marked.
 */
#include "por/UnitLiveness.h"

#include <unordered_map>

namespace Por
{
    namespace
    {
        // A multimap, since several watches may observe one address.
        typedef std::unordered_multimap<const View::Unit*, Util::UnitWatch*> Watches;

        // Never destroyed: units may still go during the exit. Used under
        // the watch lock only.
        Watches& GetWatches()
        {
            static Watches* const watches = new Watches;
            return *watches;
        }
    }

    namespace Detail
    {
        std::atomic<std::uint32_t> g_unitWatchCount{0};
        Common::Mutex g_unitWatchLock;

        void MarkWatchedUnitGone(const View::Unit* unit)
        {
            Common::MutexLock lock(g_unitWatchLock);
            const auto range = GetWatches().equal_range(unit);
            // Entries stay in the table; each watch removes its own later.
            for (auto it = range.first; it != range.second; ++it)
                it->second->m_alive = false;
        }
    }

    namespace Util
    {
        UnitWatch::UnitWatch(const View::Unit& unit) : m_unit(&unit), m_alive(true)
        {
            Common::MutexLock lock(Por::Detail::g_unitWatchLock);
            // Inserted before counting: if this throws, the count stays right.
            GetWatches().emplace(m_unit, this);
            Por::Detail::g_unitWatchCount.fetch_add(1, std::memory_order_relaxed);
        }

        UnitWatch::~UnitWatch()
        {
            Common::MutexLock lock(Por::Detail::g_unitWatchLock);
            Watches& watches = GetWatches();
            const auto range = watches.equal_range(m_unit);
            for (auto it = range.first; it != range.second; ++it)
            {
                // Other watches may share the address, so the entry is matched by watch, not by
                // key.
                if (it->second == this)
                {
                    watches.erase(it);
                    break;
                }
            }
            Por::Detail::g_unitWatchCount.fetch_sub(1, std::memory_order_relaxed);
        }

        bool UnitWatch::IsAlive() const
        {
            Common::MutexLock lock(Por::Detail::g_unitWatchLock);
            return m_alive;
        }
    }
}
