#pragma once

#include "common/Mutex.h"
#include "common/NonCopyable.h"
#include "por/View.h"

#include <atomic>
#include <cstdint>

// A process-wide table of unit addresses being watched. The in-memory units
// and the view decorators report their destruction to it; units of other
// classes never do, so they always count as alive.
namespace Por
{
    namespace Detail
    {
        // How many watches exist; while none does, a destroyed unit costs one
        // relaxed load.
        extern std::atomic<std::uint32_t> g_unitWatchCount;
        // Guards the table and the alive flags of the watches.
        extern Common::Mutex g_unitWatchLock;

        void MarkWatchedUnitGone(const View::Unit* unit);

        inline void NoteUnitGone(const View::Unit* unit)
        {
            if (g_unitWatchCount.load(std::memory_order_relaxed) != 0)
                MarkWatchedUnitGone(unit);
        }
    }

    namespace Util
    {
        // Tells whether the unit watched is still the one that was there when
        // the watch began: false once an in-memory unit or a view decorator at
        // that address has been destroyed, even if another unit lives there
        // now. Never reads the unit.
        class UnitWatch : private Common::NonCopyable
        {
        public:
            explicit UnitWatch(const View::Unit& unit);
            ~UnitWatch();

            bool IsAlive() const;

        private:
            friend void Por::Detail::MarkWatchedUnitGone(const View::Unit* unit);

            const View::Unit* const m_unit;
            bool m_alive VQA_GUARDED_BY(Por::Detail::g_unitWatchLock);
        };
    }
}
