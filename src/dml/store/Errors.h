#pragma once

#include "common/Error.h"
#include "common/Types.h"
#include "por/View.h"

#include <cstdint>

namespace Dml
{
    // The codes of the data-management family, 0xFC.
    // The layer's general failure, with texts such as "Operation is not
    // supported".
    const std::uint32_t kFailureCode = 0xFC0001;
    const std::uint32_t kObjectIdentificationNotFoundCode = 0xFC000A;
    // A call on a disposed handle or view.
    const std::uint32_t kDisposedObjectCode = 0xFC0017;
    const std::uint32_t kObjectNotFoundCode = 0xFC001B;
    // Code-only, caused by what preparing a join threw.
    const std::uint32_t kJoinPreparationFailedCode = 0xFC001C;
    // Code-only: one selection holds more than one join.
    const std::uint32_t kMultipleJoinsCode = 0xFC001D;
    const std::uint32_t kObjectExistsCode = 0xFC0020;
    const std::uint32_t kSortingItemsNotCompositeCode = 0xFC0023;
    // The central post office: a request without selection, two zones
    // covering one request (under kNoDelegateCode), a null default office, a
    // zone without selection, a zone registered already, an index not
    // registered.
    const std::uint32_t kNoPatternCode = 0xFC0025;
    const std::uint32_t kMoreThanOneMatchCode = 0xFC0026;
    const std::uint32_t kDefaultOfficeInvalidCode = 0xFC0027;
    const std::uint32_t kInvalidZoneCode = 0xFC0028;
    const std::uint32_t kZoneAlreadyRegisteredCode = 0xFC0029;
    const std::uint32_t kNoDelegateCode = 0xFC002A;
    const std::uint32_t kIndexNotRegisteredCode = 0xFC002B;
    // A synchronous report asked of an environment without a post office.
    const std::uint32_t kUnproperUseCode = 0xFC0031;

    // Errors of the data-management layer: a "TraceLevel,$module" record with
    // level 1 and the catalogue text `messageIndex`.
    Common::Error MakeError(std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex);
    // The same with "{0}" of the text replaced by the argument.
    Common::Error MakeError(
        std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex, const Common::WString& argument);

    // The text shows the printed object, respectively key.
    Common::Error MakeObjectExistsError(const Por::View::Unit& object);
    Common::Error MakeObjectNotFoundError(const Por::View::Unit& key);
    // "Operation is not supported", raised at the given site.
    Common::Error MakeOperationNotSupportedError(std::uint64_t lineTag);
}
