/*
 * Builds the description that names a chain job's step, from one fixed tag and a text of the
 * message catalogue.
 */
#include "async/ChainExecutor.h"

#include "common/MessageCatalogue.h"

namespace Async
{
    namespace Detail
    {
        namespace
        {
            const std::uint64_t kChainExecutorStepTag = 0xC2C989F37A356ED8ULL;
        }

        EntityDescription DescribeChainExecutorStep()
        {
            return MakeCatalogueDescription(kChainExecutorStepTag, Common::Msg::AsyncChainExecutorStepJob);
        }
    }
}
