#pragma once

#include "common/Error.h"
#include "common/Types.h"
#include "por/View.h"

#include <cstdint>

namespace Dml
{
    const std::uint32_t kObjectIdentificationNotFoundCode = 0xFC000A;
    const std::uint32_t kSortingItemsNotCompositeCode = 0xFC0023;
    const std::uint32_t kObjectExistsCode = 0xFC0020;
    const std::uint32_t kObjectNotFoundCode = 0xFC001B;

    // Errors of the data-management layer: a "TraceLevel,$module" record with
    // level 1 and the catalogue text `messageIndex`.
    Common::Error MakeError(std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex);
    // The same with "{0}" of the text replaced by the argument.
    Common::Error MakeError(
        std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex, const Common::WString& argument);

    // The text shows the printed object, respectively key.
    Common::Error MakeObjectExistsError(const Por::View::Unit& object);
    Common::Error MakeObjectNotFoundError(const Por::View::Unit& key);
}
