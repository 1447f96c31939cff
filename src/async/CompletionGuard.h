#pragma once

#include "async/Job.h"
#include "async/OperationDescription.h"

#include <cstdint>

namespace Async
{
    namespace Detail
    {
        // Exceptions thrown while a completion is handled: 0xF90011 with the
        // thrown chain as cause, 0xF90012 with the what() text, 0xF90013;
        // the records answer "TraceLevel" = 1.
        class CompletionHandlingDescription : public OperationDescription
        {
        public:
            CompletionHandlingDescription(
                std::uint64_t errorTag, std::uint64_t stdExceptionTag, std::uint64_t unknownTag);

            Common::Error OnError(const Common::Error& thrown) override;
            Common::Error OnStdException(const std::exception& exception) override;
            Common::Error OnUnknownException() override;

        private:
            DebugTraceTextDescription m_error;
            DebugTraceTextDescription m_stdException;
            DebugTraceTextDescription m_unknown;
        };

        // Where a conversion below is raised.
        struct ResultProcessingTags
        {
            std::uint64_t outOfMemory;
            std::uint64_t stdException;
            std::uint64_t unknown;
        };

        // Only inside a catch handler: the result that handler code produced
        // by throwing, with the incoming result as its cause. A thrown error
        // is the result itself; std::bad_alloc gives 0xFFF2; anything else
        // gives 0xF90012 or 0xF90013. Never throws.
        Common::Error ConvertResultProcessingException(const Common::Error& incoming, const ResultProcessingTags& tags);

        // Runs the processing of a result so that whatever it throws becomes
        // the processed result, and the completion can always go on.
        template <class F>
        Common::Error GuardResultProcessing(F process, const Common::Error& incoming, const ResultProcessingTags& tags)
        {
            try
            {
                return process();
            }
            catch (...)
            {
                return ConvertResultProcessingException(incoming, tags);
            }
        }

        // Completes a client handler that is no job control's: what it
        // throws is traced at level 4, as a job control does, so that the
        // caller's own work goes on.
        void CompleteGuarded(ActionHandler& handler, const Common::Error& result);
    }
}
