#include "items/ItemStore.h"

#include "items/UnitFormNames.h"

namespace Qarn
{
    namespace Zel
    {
        std::auto_ptr<Dml::ObjectStore> CreateItemObjectStore(
            Por::Construction::UnitFactory& factory, Dml::PatternFactory& patterns)
        {
            return Dml::CreateMemoryObjectStore(factory, patterns, Dml::IndexedProperties{Forms::kID, Forms::kParents});
        }
    }
}
