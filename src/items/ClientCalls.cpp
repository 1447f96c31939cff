/*
 * Traces the exception currently being handled, so that a failing client callback leaves a record
 * without disturbing the operation that called it.
 */
#include "items/ClientCalls.h"

#include "async/OperationDescription.h"
#include "common/Trace.h"

namespace Qarn
{
    namespace Zel
    {
        namespace
        {
            const std::uint64_t kClientErrorTag = 0x6B1D20E4C3F85A11ULL;
            const std::uint64_t kClientStdExceptionTag = 0x6B1D20E4C3F85A16ULL;
            const std::uint64_t kClientUnknownTag = 0x6B1D20E4C3F85A1BULL;
        }

        void TraceClientFailure(const char16_t* operation) noexcept
        {
            try
            {
                Common::Error error;
                try
                {
                    // Rethrows the current exception to sort it by type; with none being handled,
                    // this would end the process.
                    throw;
                }
                catch (const Common::Error& thrown)
                {
                    error = thrown;
                }
                catch (...)
                {
                    // The exception is still current in this handler, which is what lets
                    // HandleCurrentException examine it and build an error from the operation's
                    // name and the three tags.
                    Async::Detail::NamedOperationDescription description(operation,
                        Async::Detail::kNoOperationNameIndex, kClientErrorTag, kClientStdExceptionTag,
                        kClientUnknownTag, false);
                    error = Async::SafeOperationDescription::HandleCurrentException(description);
                }
                if (!error.IsEmpty())
                    Common::TraceError(Common::kTraceWarning, error);
            }
            catch (...)
            {
                // A trace that cannot be made is dropped with the failure.
            }
        }
    }
}
