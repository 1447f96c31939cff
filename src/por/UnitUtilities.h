#pragma once

#include "por/UnitFactory.h"
#include "por/ops/PairWalkers.h"

#include <memory>

// Reading and changing the traits and properties of units without a visitor
// of one's own. Failed changes leave the unit as it was.
namespace Por
{
    namespace Util
    {
        bool IsArray(const View::Unit& unit);
        bool IsComposite(const View::Unit& unit);
        bool IsSameValueType(const View::Unit& left, const View::Unit& right);

        bool HasTraits(const View::Unit& unit);
        bool HasTrait(const View::Unit& unit, const PropertyName& name);
        // A trait of the name whose value equals `value` (traits of the two
        // values not compared).
        bool HasTraitWithValue(const View::Unit& unit, const PropertyName& name, const View::Unit& value);
        bool HasSingleTrait(const View::Unit& unit);

        // The value of the one trait of the name; null when there is none.
        // A second trait of the name throws 0xFA001C.
        const View::Unit* FindUniqueTrait(const View::Unit& unit, const PropertyName& name);
        // As FindUniqueTrait, but none throws 0xFA001D.
        const View::Unit& GetUniqueTrait(const View::Unit& unit, const PropertyName& name);

        // The unit, or a unit reached through composite properties at any
        // depth, carries the trait; array elements and trait values are not
        // searched.
        bool HasTraitInTree(const View::Unit& unit, const PropertyName& name);

        // A trait equal in name and value to one already there is dropped.
        void AddTrait(Construction::Unit& unit, const PropertyName& name, std::auto_ptr<Construction::Unit>& value,
            Construction::UnitFactory& factory);
        void AddTraitCopy(Construction::Unit& unit, const PropertyName& name, const View::Unit& value,
            Construction::UnitFactory& factory);
        // Adds copies of all the source's traits; the target keeps its own.
        void CopyTraits(const View::Unit& source, Construction::Unit& target, Construction::UnitFactory& factory);
        void AddNilTrait(Construction::Unit& unit, const PropertyName& name, Construction::UnitFactory& factory);
        void RemoveTrait(Construction::Unit& unit, const PropertyName& name);
        // Also from array elements and property units at every depth, not
        // from units inside trait values.
        void RemoveTraitRecursively(Construction::Unit& unit, const PropertyName& name);

        // Functions that need a composite throw the type mismatch for any
        // other kind; a missing property where one is required throws 0xFA000D.
        bool HasProperty(const View::CompositeValue& composite, const PropertyName& name);
        bool HasProperties(const View::Unit& unit);
        bool HasSingleProperty(const View::Unit& unit);

        // Nothing is enumerated for a unit that is not a composite.
        void EnumerateProperties(const View::Unit& unit, ItemProcessor<const View::Property>& processor);
        void EnumerateProperties(Construction::Unit& unit, ItemProcessor<Construction::Property>& processor);

        const View::Property* FindProperty(const View::Unit& unit, const PropertyName& name);
        Construction::Property* FindProperty(Construction::Unit& unit, const PropertyName& name);
        const View::Property* FindProperty(const View::CompositeValue& composite, const PropertyName& name);
        Construction::Property* FindProperty(Construction::CompositeValue& composite, const PropertyName& name);
        bool ContainsProperty(const View::Unit& unit, const PropertyName& name);

        const View::Property& CheckPropertyFound(const View::Property* property, const PropertyName& name);
        Construction::Property& CheckPropertyFound(Construction::Property* property, const PropertyName& name);
        const View::Property& GetProperty(const View::Unit& unit, const PropertyName& name);
        const View::Property& GetProperty(const View::CompositeValue& composite, const PropertyName& name);
        bool PropertyHasTrait(
            const View::CompositeValue& composite, const PropertyName& propertyName, const PropertyName& traitName);

        // A property of the same name is replaced.
        void AddProperty(Construction::Unit& unit, const PropertyName& name, std::auto_ptr<Construction::Unit>& value,
            Construction::UnitFactory& factory);
        void AddProperty(Construction::CompositeValue& composite, const PropertyName& name,
            std::auto_ptr<Construction::Unit>& value, Construction::UnitFactory& factory);
        void AddNilProperty(
            Construction::CompositeValue& composite, const PropertyName& name, Construction::UnitFactory& factory);
        void DeleteProperty(Construction::Unit& unit, const PropertyName& name);
        void AddNilTraitToProperty(Construction::Unit& unit, const PropertyName& propertyName,
            const PropertyName& traitName, Construction::UnitFactory& factory);
        void AddNilTraitToProperty(Construction::CompositeValue& composite, const PropertyName& propertyName,
            const PropertyName& traitName, Construction::UnitFactory& factory);

        // Pairs the traits of two units by name and deep-equal value: Both or
        // LeftOnly for each left trait, then RightOnly for each right trait
        // without an equal partner. True when the walker stopped the walk.
        bool WalkTraitPairs(const View::Unit& left, const View::Unit& right, UnitTraitsWalker& walker);
    }
}
