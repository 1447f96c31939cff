#pragma once

#include "common/Guid.h"
#include "common/Mutex.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>

namespace Qarn
{
    namespace Zel
    {
        // The last whole unit of each stored object, by ObjectID, so that a
        // diff can be turned back into a whole object. Every operation holds
        // the mutex throughout, so jobs on any thread may share one cache.
        class ObjectUnitCache
        {
        public:
            // Inserts or replaces the entry of the unit's ObjectID; an error
            // computing the ID leaves the cache unchanged; an empty pointer
            // throws 0xFA000B.
            void Store(const boost::shared_ptr<const Por::View::Unit>& unit);
            // Removes the entry and returns its unit; empty when there is none.
            boost::shared_ptr<const Por::View::Unit> Take(const Common::Guid& objectID);
            // The diff merged into the cached unit, made by the factory; the
            // entry keeps a copy of its own. Empty, with nothing created,
            // when the ID is not cached. A failed merge keeps the old unit.
            std::auto_ptr<Por::Construction::Unit> ApplyUpdate(
                const Common::Guid& objectID, const Por::View::Unit& diff, Por::Construction::UnitFactory& factory);

        private:
            // Guards the cached units.
            Common::Mutex m_mutex;
            std::map<Common::Guid, boost::shared_ptr<const Por::View::Unit>> m_units VQA_GUARDED_BY(m_mutex);
        };
    }
}
