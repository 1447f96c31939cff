#pragma once

#include "por/UnitFactory.h"
#include "por/View.h"
#include "por/ops/UnitOrdering.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

// The query-options unit of a view specification, read as a map by option
// name: a composite keyed by property name, or an array of composites with
// "first" and "second". Readers take either form; builders add options as
// properties, so they need a composite.
namespace Dml
{
    namespace Query
    {
        bool FindCounter(const Por::View::Unit& options);
        bool FindSortingOptions(const Por::View::Unit& options);
        bool FindOffsetOptions(const Por::View::Unit& options);
        bool FindLimitOptions(const Por::View::Unit& options);

        // False when absent; a value of another kind than bool throws 0xFA000A.
        bool GetFullObjectNotifications(const Por::View::Unit& options);
        bool GetReentrantNotifications(const Por::View::Unit& options);
        // The options themselves unless they ask for full objects, else a
        // copy that asks for key objects and packed diffs; throws as
        // GetFullObjectNotifications does.
        boost::shared_ptr<const Por::View::Unit> WithoutFullObjectNotifications(
            const boost::shared_ptr<const Por::View::Unit>& options, Por::Construction::UnitFactory& factory);

        // "CounterObjectTemplate" of "Counter"; 0xFA0016 when either is absent.
        const Por::View::Unit& GetCounterObjectTemplate(const Por::View::Unit& options);

        // The sort keys of "SortingOptions" in priority order; 0xFA0016 when
        // absent, 0xFC0023 for an array element that is no composite.
        std::vector<Por::Util::SortKey> ParseSortingOptions(const Por::View::Unit& options);

        // "CounterValue" of a counter object; 0 when absent or not unsigned 32-bit.
        std::uint32_t GetCounterValue(const Por::View::Unit& counterObject);

        // Appends a copy of the template, its innermost unit marked with the
        // trait, to "SortingOptions"; a template that ends in an array or a
        // composite adds nothing.
        void AddSort(Por::Construction::Unit& options, const Por::View::Unit& sortTemplate,
            const Por::PropertyName& directionTrait, Por::Construction::UnitFactory& factory);
        void AddDescendingSort(Por::Construction::Unit& options, const Por::View::Unit& sortTemplate,
            Por::Construction::UnitFactory& factory);

        // A "LimitOptions" of another kind is kept and throws 0xFA000A.
        void SetLimit(Por::Construction::Unit& options, std::uint32_t limit, Por::Construction::UnitFactory& factory);

        // A counter template whose key "ID" is a fresh random GUID.
        void AddCounter(Por::Construction::Unit& options, Por::Construction::UnitFactory& factory);
        // The template must have a key object (0xFC000A otherwise, options unchanged).
        void SetCounterObjectTemplate(Por::Construction::Unit& options, const Por::View::Unit& counterTemplate,
            Por::Construction::UnitFactory& factory);

        Por::Construction::ArrayValue& GetSortingOptionsArray(
            Por::Construction::Unit& options, Por::Construction::UnitFactory& factory);

        // The named option, added when absent as an empty composite, an
        // unsigned 32-bit 0 or an empty array; one of another kind is
        // returned as it is.
        Por::Construction::Unit& GetOrAddCompositeOption(
            Por::Construction::Unit& options, const Por::PropertyName& name, Por::Construction::UnitFactory& factory);
        Por::Construction::Unit& GetOrAddUnsignedOption(
            Por::Construction::Unit& options, const Por::PropertyName& name, Por::Construction::UnitFactory& factory);
        Por::Construction::Unit& GetOrAddArrayOption(
            Por::Construction::Unit& options, const Por::PropertyName& name, Por::Construction::UnitFactory& factory);

        // A copy of the template with "CounterValue" set to the count.
        std::auto_ptr<Por::Construction::Unit> MakeCounterObject(
            std::uint32_t count, const Por::View::Unit& counterTemplate, Por::Construction::UnitFactory& factory);
    }
}
