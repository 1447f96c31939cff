#pragma once

#include "common/Error.h"
#include "por/PropertyName.h"

#include <cstdint>

namespace Por
{
    // The exception of the object representation: an error handle thrown by
    // value, so it can be caught as a Common::Error as well.
    class ModuleError : public Common::Error
    {
    public:
        explicit ModuleError(const Common::Error& error);
    };

    // The codes of the object representation's family, 0xFA, also raised
    // by the unit operations and the serialisation stream.
    // An internal error of the merge, or an error met while a property was
    // processed (the cause says which).
    const std::uint32_t kInternalErrorCode = 0xFA0001;
    const std::uint32_t kTypeMismatchCode = 0xFA000A;
    const std::uint32_t kNullUnitCode = 0xFA000B;
    const std::uint32_t kMergeFailedCode = 0xFA000C;
    const std::uint32_t kPropertyNotFoundCode = 0xFA000D;
    const std::uint32_t kPatternErrorCode = 0xFA000E;
    const std::uint32_t kOutOfRangeCode = 0xFA000F;
    const std::uint32_t kAssignDifferentPropertiesCode = 0xFA0010;
    const std::uint32_t kAssignDifferentTypesCode = 0xFA0011;
    const std::uint32_t kAssignDifferentTraitsCode = 0xFA0012;
    const std::uint32_t kElementNotFoundCode = 0xFA0016;
    const std::uint32_t kSerializationErrorCode = 0xFA0019;
    const std::uint32_t kBranchNotFoundCode = 0xFA001B;
    const std::uint32_t kTraitNotUniqueCode = 0xFA001C;
    const std::uint32_t kTraitNotFoundCode = 0xFA001D;

    // A "TraceLevel,$module" record (trace level kTraceDebug) with the text,
    // copied unless it is a catalogue text, and `cause` as its sub-error.
    ModuleError MakeModuleError(
        std::uint64_t lineTag, std::uint32_t code, const Common::WChar* message, const Common::Error& cause);

    // Throws a "TraceLevel,$module" record (trace level kTraceDebug) with the
    // catalogue text `messageIndex`.
    [[noreturn]] void ThrowModuleError(std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex);
    // The same with "{0}" of the text replaced by the argument.
    [[noreturn]] void ThrowModuleError(
        std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex, const Common::WString& argument);
    // The same with "{0}" and "{1}" replaced by the two arguments.
    [[noreturn]] void ThrowModuleError(std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex,
        const Common::WString& argument0, const Common::WString& argument1);

    namespace Util
    {
        // "nil" ... "composite" for the kind indices 0 to 16, the decimal
        // index for anything above.
        Common::WString GetValueTypeName(std::uint32_t kindIndex);

        Common::Error MakeTypeMismatchError(std::uint32_t expectedKind, std::uint32_t actualKind);
        [[noreturn]] void ThrowTypeMismatch(std::uint32_t expectedKind, std::uint32_t actualKind);
        Common::Error MakePropertyTypeMismatchError(
            const PropertyName& name, std::uint32_t expectedKind, std::uint32_t actualKind);
        [[noreturn]] void ThrowValueTypeMismatch();
    }
}
