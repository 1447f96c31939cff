#pragma once

#include "por/UnitVisitors.h"

#include <cstdint>

namespace Por
{
    namespace Construction
    {
        // Walks a writable unit tree: array elements in index order and
        // composite property units in name order, at every depth; trait
        // values are not entered. Nothing stops the walk. Derived explorers
        // act on each unit by overriding Process of a unit.
        class BaseUnitExplorer : public ItemProcessor<Unit>, public NullVisitor, public ItemProcessor<Property>
        {
        public:
            using NullVisitor::Visit;

            BaseUnitExplorer() : m_depth(0) {}
            virtual ~BaseUnitExplorer() {}

            // Goes on into the unit's members; false. Throws 0xFA000F for a
            // tree nested deeper than kMaxUnitNesting.
            bool Process(Unit& unit) override;
            virtual void OnArray(ArrayValue& array);
            bool Process(Property& property) override;
            virtual void OnComposite(CompositeValue& composite);
            virtual bool ProcessElement(std::uint32_t index, Unit& element);

            void Visit(ArrayValue& array) override { OnArray(array); }
            void Visit(CompositeValue& composite) override { OnComposite(composite); }

        private:
            std::uint32_t m_depth;
        };
    }
}
