#pragma once

#include "common/Types.h"
#include "typemeta/Instance.h"

#include <vector>

// Lookup in an instance's "Parameters": names compare unit by unit, exactly;
// entries of one name keep the multimap's order.
namespace Qarn
{
    namespace Pvk
    {
        // The first entry's value; empty when there is none.
        Common::WString GetParameterValue(const InstanceManagement::Instance& instance, const Common::WString& name);
        std::vector<Common::WString> GetParameterValues(
            const InstanceManagement::Instance& instance, const Common::WString& name);
        // Whatever the value, also an empty one.
        bool HasParameter(const InstanceManagement::Instance& instance, const Common::WString& name);
        // Radix 10 from 0; what the reader took in before it stopped counts,
        // hexadecimal forms included.
        std::uint64_t ParseParameterNumber(const Common::WString& text);
    }
}
