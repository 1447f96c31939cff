#include "items/ObjectUnitCache.h"

#include "dml/store/ObjectIdentity.h"
#include "por/UnitCopy.h"
#include "por/ops/UnitMerge.h"

#include "common/MessageCatalogue.h"
#include "por/ModuleError.h"

namespace Qarn
{
    namespace Zel
    {
        namespace
        {
            const std::uint64_t kNullUnitTag = 0x3D6C51B0A2E4F817ULL;
        }

        void ObjectUnitCache::Store(const boost::shared_ptr<const Por::View::Unit>& unit)
        {
            Common::MutexLock lock(m_mutex);
            if (!unit)
                Por::ThrowModuleError(kNullUnitTag, Por::kNullUnitCode, Common::Msg::PorNullUnit);
            m_units[Dml::GetObjectID(*unit)] = unit;
        }

        boost::shared_ptr<const Por::View::Unit> ObjectUnitCache::Take(const Common::Guid& objectID)
        {
            Common::MutexLock lock(m_mutex);
            boost::shared_ptr<const Por::View::Unit> unit;
            const auto entry = m_units.find(objectID);
            if (entry != m_units.end())
            {
                unit.swap(entry->second);
                m_units.erase(entry);
            }
            return unit;
        }

        std::auto_ptr<Por::Construction::Unit> ObjectUnitCache::ApplyUpdate(
            const Common::Guid& objectID, const Por::View::Unit& diff, Por::Construction::UnitFactory& factory)
        {
            Common::MutexLock lock(m_mutex);
            std::auto_ptr<Por::Construction::Unit> merged;
            const auto entry = m_units.find(objectID);
            if (entry == m_units.end())
                return merged;
            merged = Por::Util::ApplyDiff(*entry->second, diff, factory);
            entry->second.reset(Por::Util::CopyUnit(*merged, factory).release());
            return merged;
        }
    }
}
