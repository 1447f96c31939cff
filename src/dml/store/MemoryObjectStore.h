#pragma once

#include "dml/store/ObjectPattern.h"
#include "dml/store/ObjectStore.h"
#include "por/UnitFactory.h"

#include <memory>

namespace Dml
{
    // An in-memory table of objects in ObjectID order, one transaction at a
    // time. Changes show at once; a transaction deleted without Commit undoes
    // its changes, newest first. Neither collaborator is owned; both must
    // outlive the store.
    std::auto_ptr<ObjectStore> CreateMemoryObjectStore(
        Por::Construction::UnitFactory& factory, PatternFactory& patterns);

    // A selection carrying "ObjectID" matches the objects whose key object
    // equals it without that trait; any other matches as a unit pattern.
    std::auto_ptr<PatternFactory> CreateUnitMatchPatternFactory();
}
