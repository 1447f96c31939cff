#pragma once

#include "dml/store/MemoryObjectStore.h"

namespace Qarn
{
    namespace Zel
    {
        // The memory store that holds items in their stored form, indexed on
        // "ID" and "Parents": the selections of one item by key and of an
        // item's children (Query::Patterns::MakeItemPattern,
        // MakeChildrenPattern and MakeChildPattern) test only the items that
        // can match. Neither collaborator is owned; both must outlive it.
        std::auto_ptr<Dml::ObjectStore> CreateItemObjectStore(
            Por::Construction::UnitFactory& factory, Dml::PatternFactory& patterns);
    }
}
