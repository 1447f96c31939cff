/*
 * Turns exceptions into Common::Error records. HandleCurrentException rethrows the exception in
 * flight, sorts it by type and asks an OperationDescription for the matching record, going through
 * SafeOperationDescription so that a failure while building the record does not escape.
 * TextDescription builds its records from fixed texts under one tag and code;
 * NamedOperationDescription puts an operation name into catalogue messages and uses a separate tag
 * and code for each kind of exception. In both, a thrown Common::Error becomes the new record's
 * sub-error, while a standard exception leaves at most its what() text.
 */
#include "async/OperationDescription.h"

#include "async/Errors.h"
#include "common/ErrorParameters.h"
#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "common/Trace.h"
#include "common/MessageFormat.h"

#include <new>

namespace Async
{
    namespace
    {
        std::string WhatText(const std::exception& exception)
        {
            // An exception class may return null here, and building a std::string from null is
            // undefined.
            const char* what = exception.what();
            return what ? std::string(what) : std::string();
        }

        // Takes the record by value, so the cause is attached to this function's own object and
        // the caller's cause stays unchanged.
        Common::Error WithCause(Common::Error record, const Common::Error& cause)
        {
            // A record that fell back to the shared out-of-memory record is
            // cloned by SetSubError; when that fails it stays without cause.
            record.SetSubError(cause);
            return record;
        }
    }

    TextDescription::TextDescription(std::uint64_t lineTag, std::uint32_t code, const Common::WChar* errorText,
        const Common::WChar* stdExceptionText, const Common::WChar* unknownText)
        : TextDescription(lineTag, code, errorText, stdExceptionText, unknownText, nullptr, nullptr, nullptr)
    {
    }

    // The texts are kept as pointers, so they must outlive the description. Each may be null; a
    // wide text takes precedence over its narrow fallback.
    TextDescription::TextDescription(std::uint64_t lineTag, std::uint32_t code, const Common::WChar* errorText,
        const Common::WChar* stdExceptionText, const Common::WChar* unknownText, const char* errorFallback,
        const char* stdExceptionFallback, const char* unknownFallback)
        : m_lineTag(lineTag),
          m_code(code),
          m_errorText(errorText),
          m_stdExceptionText(stdExceptionText),
          m_unknownText(unknownText),
          m_errorFallback(errorFallback),
          m_stdExceptionFallback(stdExceptionFallback),
          m_unknownFallback(unknownFallback)
    {
    }

    Common::Error TextDescription::MakeRecord(const Common::WChar* message) const
    {
        return Common::Error(m_lineTag, m_code, message);
    }

    Common::Error TextDescription::MakeTextRecord(const Common::WChar* text, const char* fallback) const
    {
        // With neither text nor fallback the null goes on to MakeRecord, giving a record with tag
        // and code but no message.
        if (text || !fallback)
            return MakeRecord(text);
        // The widened string dies at the end of this statement, so an override of MakeRecord must
        // not keep the pointer.
        return MakeRecord(Common::WidenString(fallback).c_str());
    }

    Common::Error TextDescription::OnError(const Common::Error& thrown)
    {
        return WithCause(MakeTextRecord(m_errorText, m_errorFallback), thrown);
    }

    Common::Error TextDescription::OnStdException(const std::exception& exception)
    {
        // Without a template there is nowhere to put the what() text, so it is dropped and the
        // record carries no message.
        if (!m_stdExceptionText && !m_stdExceptionFallback)
            return MakeRecord(nullptr);
        const Common::WString text =
            m_stdExceptionText ? Common::WString(m_stdExceptionText) : Common::WidenString(m_stdExceptionFallback);
        return MakeRecord(Core::ReplaceArgument(text, WhatText(exception)).c_str());
    }

    Common::Error TextDescription::OnUnknownException() { return MakeTextRecord(m_unknownText, m_unknownFallback); }

    Common::Error DebugTraceTextDescription::MakeRecord(const Common::WChar* message) const
    {
        return Common::MakeTraceLevelError(GetLineTag(), GetCode(), message, Common::kTraceDebug);
    }

    Common::Error SafeOperationDescription::OnError(const Common::Error& thrown)
    {
        try
        {
            return m_description.OnError(thrown);
        }
        catch (...)
        {
            // Building the record failed, so the caller gets the original error: the operation's
            // context is lost, but not the cause.
            return thrown;
        }
    }

    Common::Error SafeOperationDescription::OnStdException(const std::exception& exception)
    {
        try
        {
            return m_description.OnStdException(exception);
        }
        catch (...)
        {
            // Unlike OnError there is no Common::Error to fall back on, so whatever the
            // description threw, the out-of-memory record stands in.
            return OutOfMemoryError();
        }
    }

    Common::Error SafeOperationDescription::OnUnknownException()
    {
        try
        {
            return m_description.OnUnknownException();
        }
        catch (...)
        {
            return OutOfMemoryError();
        }
    }

    // Call this only from inside a catch block: the bare rethrow below needs an exception in
    // flight, and without one the program terminates.
    Common::Error SafeOperationDescription::HandleCurrentException(OperationDescription& description)
    {
        SafeOperationDescription safe(description);
        try
        {
            throw;
        }
        catch (const Common::Error& thrown)
        {
            // Handlers are tried in order. Common::Error comes first so that it is kept as a
            // cause, and std::bad_alloc must precede std::exception, its base, or it would never
            // be reached.
            return safe.OnError(thrown);
        }
        catch (const std::bad_alloc&)
        {
            // The description is not consulted, since composing its message would itself need
            // memory.
            return OutOfMemoryError();
        }
        catch (const std::exception& exception)
        {
            return safe.OnStdException(exception);
        }
        catch (...)
        {
            return safe.OnUnknownException();
        }
    }

    namespace Detail
    {
        NamedOperationDescription::NamedOperationDescription(const Common::WChar* operationName,
            std::uint32_t operationNameIndex, std::uint64_t errorTag, std::uint64_t stdExceptionTag,
            std::uint64_t unknownTag, bool withTraceLevel)
            : m_operationName(operationName),
              m_operationNameIndex(operationNameIndex),
              m_errorTag(errorTag),
              m_stdExceptionTag(stdExceptionTag),
              m_unknownTag(unknownTag),
              m_withTraceLevel(withTraceLevel)
        {
        }

        Common::WString NamedOperationDescription::GetOperationName() const
        {
            // A catalogue index wins over the literal name; with neither, the name is empty and
            // the message is still formatted.
            if (m_operationNameIndex != kNoOperationNameIndex)
                return Common::GetMessageString(m_operationNameIndex);
            return m_operationName ? Common::WString(m_operationName) : Common::WString();
        }

        Common::Error NamedOperationDescription::MakeRecord(
            std::uint64_t lineTag, std::uint32_t code, const Common::WString& message) const
        {
            // Only the trace level differs between the two branches; tag, code and message are the
            // same.
            if (m_withTraceLevel)
                return Common::MakeTraceLevelError(lineTag, code, message.c_str(), Common::kTraceDebug);
            return Common::Error(lineTag, code, message.c_str());
        }

        Common::Error NamedOperationDescription::OnError(const Common::Error& thrown)
        {
            const Common::WString message = Core::FormatOneArgument(
                Common::GetMessageString(Common::Msg::AsyncOperationException), GetOperationName());
            return WithCause(MakeRecord(m_errorTag, kOperationErrorCode, message), thrown);
        }

        Common::Error NamedOperationDescription::OnStdException(const std::exception& exception)
        {
            // For an operation named "Read" that throws std::runtime_error("disk"), the arguments
            // are "Read" and then "disk", and the record carries m_stdExceptionTag. No sub-error
            // is set, so this text is all that remains of the exception.
            const Common::WString what = Common::WidenString(WhatText(exception));
            const Common::WString message = Core::FormatTwoArguments(
                Common::GetMessageString(Common::Msg::AsyncOperationStdException), GetOperationName(), what);
            return MakeRecord(m_stdExceptionTag, kOperationStdExceptionCode, message);
        }

        Common::Error NamedOperationDescription::OnUnknownException()
        {
            // Nothing is known about the exception here, so the operation name is the message's
            // only argument.
            const Common::WString message = Core::FormatOneArgument(
                Common::GetMessageString(Common::Msg::AsyncOperationUnknownException), GetOperationName());
            return MakeRecord(m_unknownTag, kOperationUnknownExceptionCode, message);
        }
    }
}
