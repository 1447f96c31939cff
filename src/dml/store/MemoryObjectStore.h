#pragma once

#include "dml/store/ObjectPattern.h"
#include "dml/store/ObjectStore.h"
#include "por/PropertyName.h"
#include "por/UnitFactory.h"

#include <memory>

namespace Dml
{
    // The two properties of stored objects that a memory store keeps an
    // index on. The store knows no layout of its own: the layer that stores
    // the objects names them when it makes the store.
    struct IndexedProperties
    {
        // A composite: the object's own key.
        Por::PropertyName key;
        // An array of composites: the keys of the objects it lies under.
        Por::PropertyName parents;
    };

    // An in-memory table of objects in ObjectID order, one transaction at a
    // time. Changes show at once; a transaction deleted without Commit undoes
    // its changes, newest first. Neither collaborator is owned; both must
    // outlive the store. This store has no index: every selection tests
    // every stored object.
    std::auto_ptr<ObjectStore> CreateMemoryObjectStore(
        Por::Construction::UnitFactory& factory, PatternFactory& patterns);

    // The same store with an index on the two properties. The index answers
    // a selection (Select, a count included) whose pattern the unit-match
    // factory made without "ObjectID", whose test cannot throw
    // (Por::PatternCannotThrow), and whose composite root holds either
    //   - `key` with an "EqualValue" trait of a composite value: only the
    //     objects whose `key` is a composite of the same index hash, or
    //   - `parents` with an "IncludedInArray" trait of a composite value:
    //     only the objects whose `parents` array holds a composite of that
    //     hash
    // are tested, in ObjectID order (the first of the two when both are
    // there). The hash is taken of a composite's property names, their
    // kinds, and the values of their text and number properties, so equal
    // composites share it; other property values, nested units and traits
    // do not enter it. Every other selection tests every stored object. What
    // a selection delivers, and where it throws, is the same either way.
    std::auto_ptr<ObjectStore> CreateMemoryObjectStore(
        Por::Construction::UnitFactory& factory, PatternFactory& patterns, const IndexedProperties& indexed);

    // A selection carrying "ObjectID" matches the objects whose key object
    // equals it without that trait; any other matches as a unit pattern.
    std::auto_ptr<PatternFactory> CreateUnitMatchPatternFactory();
}
