#pragma once

#include "common/Error.h"
#include "common/NonCopyable.h"
#include "por/PropertyName.h"

#include <cstdint>

namespace Por
{
    // What a reader of unit properties does with the failures it meets.
    class ErrorHandler : private Common::NonCopyable
    {
    public:
        virtual void OnPropertyNotFound(const PropertyName& name) = 0;
        virtual void OnPropertyTypeMismatch(
            const PropertyName& name, std::uint32_t expectedKind, std::uint32_t actualKind) = 0;
        virtual void OnPropertyError(const PropertyName& name, const Common::Error& error) = 0;
    };

    // Throws 0xFA000D, the property type mismatch, or 0xFA0001 with the
    // given error as its cause.
    class ThrowingErrorHandler : public ErrorHandler
    {
    public:
        void OnPropertyNotFound(const PropertyName& name) override;
        void OnPropertyTypeMismatch(
            const PropertyName& name, std::uint32_t expectedKind, std::uint32_t actualKind) override;
        void OnPropertyError(const PropertyName& name, const Common::Error& error) override;
    };

    // The process-wide one.
    ThrowingErrorHandler& GetThrowingErrorHandler();
}
