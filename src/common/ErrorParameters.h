#pragma once

#include "common/Error.h"

#include <initializer_list>

namespace Common
{
    enum class ParameterType : std::uint8_t
    {
        Number,
        Ansi,
        Wide
    };

    const std::uint32_t kMaxErrorParameters = 6;

    // A record layout with named parameters: the 16-bit message header, then one
    // slot per parameter (a number inline as two 32-bit words, lower first; a
    // text as an offset-or-address word), then the inline texts, the message
    // first, each 16-bit text on an even offset (after one zero byte where an
    // 8-bit text ends odd). "TraceLevel,$module" records thus have their level in words 8-9
    // and the message from byte 40. `kind` comes first, so a record's
    // kind pointer leads back to its layout. Define layouts as constants with
    // static storage duration, e.g. MakeParameterLayout("TraceLevel,$module",
    // ParameterType::Number); "$module" answers from the built-in value.
    struct ParameterLayout
    {
        ErrorRecordKind kind;
        const char* names;
        std::uint32_t count;
        ParameterType types[kMaxErrorParameters];
    };

    struct ParameterValue
    {
        ParameterType type;
        std::uint64_t number;
        const void* text;
    };

    inline ParameterValue NumberParameter(std::uint64_t value)
    {
        return ParameterValue{ParameterType::Number, value, nullptr};
    }
    inline ParameterValue AnsiParameter(const char* text) { return ParameterValue{ParameterType::Ansi, 0, text}; }
    inline ParameterValue WideParameter(const WChar* text) { return ParameterValue{ParameterType::Wide, 0, text}; }

    namespace Detail
    {
        std::uint64_t GetParameterRecordNumber(const ErrorRecord* record, const char* name);
        const char* GetParameterRecordAnsi(const ErrorRecord* record, const char* name);
        const WChar* GetParameterRecordWide(const ErrorRecord* record, const char* name);
        const char* GetParameterRecordNames(const ErrorRecord* record);
    }

    template <class... Types>
    constexpr ParameterLayout MakeParameterLayout(const char* names, Types... types)
    {
        static_assert(sizeof...(Types) <= kMaxErrorParameters, "too many error parameters");
        return ParameterLayout{
            {Detail::DestroyRecord, Detail::CloneRecord, Detail::GetWideRecordMessage, Detail::GetParameterRecordNumber,
                Detail::GetParameterRecordAnsi, Detail::GetParameterRecordWide, Detail::GetParameterRecordNames},
            names, static_cast<std::uint32_t>(sizeof...(Types)), {types...}};
    }

    // Builds one record of the layout; values are given in the layout's order
    // and must match its types. Texts outside the catalogue are copied into
    // the record. Falls back to the out-of-memory record like every builder.
    Error MakeParameterError(const ParameterLayout& layout, std::uint64_t lineTag, std::uint32_t code,
        const WChar* message, std::initializer_list<ParameterValue> values);

    // The layout of the many errors that carry only their trace level.
    extern const ParameterLayout kTraceLevelLayout;
    Error MakeTraceLevelError(
        std::uint64_t lineTag, std::uint32_t code, const WChar* message, std::uint64_t traceLevel);
}
