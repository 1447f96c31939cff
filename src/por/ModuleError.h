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

    const std::uint32_t kTypeMismatchCode = 0xFA000A;
    const std::uint32_t kNullUnitCode = 0xFA000B;
    const std::uint32_t kOutOfRangeCode = 0xFA000F;

    // Throws a "TraceLevel,$module" record (trace level 1) with the catalogue
    // text `messageIndex`.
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
