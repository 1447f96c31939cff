/*
 * Guards only the processing step: the target is read and completed after it, so an exception from
 * the target's own Complete passes on to the caller.
 */
#include "async/DelegatingActionHandler.h"

#include "async/CompletionGuard.h"

namespace Async
{
    namespace
    {
        const Detail::ResultProcessingTags kProcessingTags = {
            0x10A215B7EBEC6A9DULL, 0x10A215B7EBEC6AA3ULL, 0x10A215B7EBEC6AA9ULL};
    }

    void DelegatingActionHandler::Complete(const Common::Error& result)
    {
        const Common::Error processed =
            Detail::GuardResultProcessing([&] { return ProcessResult(result); }, result, kProcessingTags);
        if (m_target)
            m_target->Complete(processed);
    }
}
