#pragma once

#include "common/Types.h"
#include "por/View.h"

#include <cstdint>
#include <vector>

// A three-way order over units of any kinds: values first, then traits. It
// is a strict weak order, so it may key ordered containers and sorts.
namespace Por
{
    namespace Util
    {
        // -1 when `left` comes first, 0 for equal value and traits, 1 otherwise.
        int CompareUnits(const View::Unit& left, const View::Unit& right);
        int CompareValues(const View::Unit& left, const View::Unit& right);
        int CompareTraits(const View::Unit& left, const View::Unit& right);
        int CompareArrays(const View::ArrayValue& left, const View::ArrayValue& right);
        int CompareComposites(const View::CompositeValue& left, const View::CompositeValue& right);

        bool UnitLess(const View::Unit& left, const View::Unit& right);

        // A missing unit (null) comes before every present one.
        int CompareOptionalUnits(const View::Unit* left, const View::Unit* right);

        struct SortKey
        {
            SortKey(const Common::WString& path, bool descending, std::uint32_t kind);

            // Trait path of the unit inside an object to sort by.
            Common::WString path;
            bool descending;
            // Kind index of the option unit the key was read from; not used
            // for comparing.
            std::uint32_t kind;
        };

        // Most significant first.
        typedef std::vector<SortKey> SortKeys;

        // The order of the units found at the key's path in each object; an
        // object without that unit comes first, or last when descending.
        int CompareBySortKey(const View::Unit& left, const View::Unit& right, const SortKey& key, bool descending);

        // The first key that tells the objects apart decides; 0 when none does.
        int CompareBySortKeys(const View::Unit& left, const View::Unit& right, const SortKeys& keys);
    }
}
