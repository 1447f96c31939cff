#pragma once

#include "common/Error.h"
#include "common/NonCopyable.h"
#include "common/Types.h"

#include <cstdint>
#include <exception>

namespace Async
{
    // Turns an exception caught at a call into user code into an error.
    class OperationDescription : private Common::NonCopyable
    {
    public:
        virtual Common::Error OnError(const Common::Error& thrown) = 0;
        virtual Common::Error OnStdException(const std::exception& exception) = 0;
        virtual Common::Error OnUnknownException() = 0;
    };

    // Plain records of one code and line tag. The std-exception text has its
    // "{0}" replaced by the what() text, widened byte by byte. An absent
    // 16-bit text falls back to the 8-bit one.
    class TextDescription : public OperationDescription
    {
    public:
        TextDescription(std::uint64_t lineTag, std::uint32_t code, const Common::WChar* errorText,
            const Common::WChar* stdExceptionText, const Common::WChar* unknownText);
        TextDescription(std::uint64_t lineTag, std::uint32_t code, const Common::WChar* errorText,
            const Common::WChar* stdExceptionText, const Common::WChar* unknownText, const char* errorFallback,
            const char* stdExceptionFallback, const char* unknownFallback);

        Common::Error OnError(const Common::Error& thrown) override;
        Common::Error OnStdException(const std::exception& exception) override;
        Common::Error OnUnknownException() override;

    protected:
        virtual Common::Error MakeRecord(const Common::WChar* message) const;
        std::uint64_t GetLineTag() const { return m_lineTag; }
        std::uint32_t GetCode() const { return m_code; }

    private:
        Common::Error MakeTextRecord(const Common::WChar* text, const char* fallback) const;

        std::uint64_t m_lineTag;
        std::uint32_t m_code;
        const Common::WChar* m_errorText;
        const Common::WChar* m_stdExceptionText;
        const Common::WChar* m_unknownText;
        const char* m_errorFallback;
        const char* m_stdExceptionFallback;
        const char* m_unknownFallback;
    };

    // The same, with records that answer "TraceLevel" = 1.
    class DebugTraceTextDescription : public TextDescription
    {
    public:
        using TextDescription::TextDescription;

    protected:
        Common::Error MakeRecord(const Common::WChar* message) const override;
    };

    // Shields the conversion itself: a description that throws never lets
    // the exception escape.
    class SafeOperationDescription : public OperationDescription
    {
    public:
        explicit SafeOperationDescription(OperationDescription& description) : m_description(description) {}

        Common::Error OnError(const Common::Error& thrown) override;
        Common::Error OnStdException(const std::exception& exception) override;
        Common::Error OnUnknownException() override;

        // Only inside a catch handler: the error for the exception being handled.
        static Common::Error HandleCurrentException(OperationDescription& description);

    private:
        OperationDescription& m_description;
    };

    namespace Detail
    {
        // The framework's own descriptions: 0xF90006, 0xF90007 and 0xF90008
        // with the operation's name as "{0}" and the what() text as "{1}";
        // the name is a catalogue index, read when an exception is converted.
        class NamedOperationDescription : public OperationDescription
        {
        public:
            NamedOperationDescription(const Common::WChar* operationName, std::uint32_t operationNameIndex,
                std::uint64_t errorTag, std::uint64_t stdExceptionTag, std::uint64_t unknownTag, bool withTraceLevel);

            Common::Error OnError(const Common::Error& thrown) override;
            Common::Error OnStdException(const std::exception& exception) override;
            Common::Error OnUnknownException() override;

        private:
            Common::Error MakeRecord(std::uint64_t lineTag, std::uint32_t code, const Common::WString& message) const;
            Common::WString GetOperationName() const;

            const Common::WChar* m_operationName;
            std::uint32_t m_operationNameIndex;
            std::uint64_t m_errorTag;
            std::uint64_t m_stdExceptionTag;
            std::uint64_t m_unknownTag;
            bool m_withTraceLevel;
        };

        const std::uint32_t kNoOperationNameIndex = 0xFFFFFFFFU;
    }
}
