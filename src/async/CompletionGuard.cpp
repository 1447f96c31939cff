/*
 * Turns exceptions thrown around a completion into errors. The description class hands each kind
 * of exception to a record of its own; ConvertResultProcessingException uses it for the kinds it
 * does not convert itself, and CompleteGuarded contains what a client handler throws.
 */
#include "async/CompletionGuard.h"

#include "async/Errors.h"
#include "async/JobControl.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"

#include <new>

namespace Async
{
    namespace Detail
    {
        // Each record gets its text in a different one of the three text slots, so each override
        // below must ask its own record.
        CompletionHandlingDescription::CompletionHandlingDescription(
            std::uint64_t errorTag, std::uint64_t stdExceptionTag, std::uint64_t unknownTag)
            : m_error(errorTag, kHandlingErrorCode,
                  Common::GetMessageText(Common::Msg::AsyncCompletionHandlingException), nullptr, nullptr),
              m_stdException(stdExceptionTag, kHandlingStdExceptionCode, nullptr,
                  Common::GetMessageText(Common::Msg::AsyncCompletionHandlingStdException), nullptr),
              m_unknown(unknownTag, kHandlingUnknownCode, nullptr, nullptr,
                  Common::GetMessageText(Common::Msg::AsyncCompletionHandlingUnknownException))
        {
        }

        Common::Error CompletionHandlingDescription::OnError(const Common::Error& thrown)
        {
            return m_error.OnError(thrown);
        }

        Common::Error CompletionHandlingDescription::OnStdException(const std::exception& exception)
        {
            return m_stdException.OnStdException(exception);
        }

        Common::Error CompletionHandlingDescription::OnUnknownException() { return m_unknown.OnUnknownException(); }

        Common::Error ConvertResultProcessingException(const Common::Error& incoming, const ResultProcessingTags& tags)
        {
            Common::Error result;
            try
            {
                // Rethrows the exception the caller is handling so that the clauses below can sort
                // it by type; with none in flight this would end the program.
                throw;
            }
            catch (const Common::Error& thrown)
            {
                result = thrown;
            }
            catch (const std::bad_alloc&)
            {
                // Needs its own clause ahead of the general one, which would report it as an
                // ordinary std::exception.
                result = Common::Error(
                    tags.outOfMemory, Common::kOutOfMemoryCode, Common::GetMessageText(Common::Msg::AsyncOutOfMemory));
            }
            catch (...)
            {
                // A thrown Common::Error is caught above, so the first tag only fills its place.
                CompletionHandlingDescription description(tags.stdException, tags.stdException, tags.unknown);
                result = SafeOperationDescription::HandleCurrentException(description);
            }
            result.SetSubError(incoming);
            return result;
        }

        void CompleteGuarded(ActionHandler& handler, const Common::Error& result)
        {
            try
            {
                handler.Complete(result);
            }
            catch (...)
            {
                JobControl::FinishExceptionDescription description;
                const Common::Error error = SafeOperationDescription::HandleCurrentException(description);
                // A conversion that yields success leaves nothing to trace.
                if (!error.Succeeded())
                    Common::TraceError(Common::kTraceError, error);
            }
        }
    }
}
