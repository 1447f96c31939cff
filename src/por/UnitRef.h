#pragma once

#include "por/Construction.h"

namespace Por
{
    namespace Util
    {
        // A nullable, non-owning reference to a unit (const View::Unit or
        // Construction::Unit) whose access fails on null.
        template <class U>
        class UnitRef
        {
        public:
            UnitRef(U* unit = nullptr) : m_unit(unit) {}

            bool IsValid() const { return m_unit != nullptr; }

            // Throws 0xFA0016 on null.
            void ThrowIfNull() const;

            U* Get() const
            {
                ThrowIfNull();
                return m_unit;
            }

            // The value under the key in a map-shaped unit: an array of
            // composites with "first" (the key as text) and "second", or a
            // composite keyed by property name. Null for a null reference, a
            // missing key or a unit of another shape; never throws for those.
            UnitRef FindMapValue(const PropertyName& key) const;

        private:
            U* m_unit;
        };

        typedef UnitRef<const View::Unit> ViewUnitRef;
        typedef UnitRef<Construction::Unit> ConstructionUnitRef;

        extern template class UnitRef<const View::Unit>;
        extern template class UnitRef<Construction::Unit>;
    }
}
