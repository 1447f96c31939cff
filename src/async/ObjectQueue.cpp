#include "async/ObjectQueue.h"

#include "common/MessageCatalogue.h"

namespace Async
{
    namespace Detail
    {
        namespace
        {
            const std::uint64_t kCompletionReadTag = 0x2BC1C30E498FF651ULL;

            void DescribeCompletionRead(EntityDescription& description)
            {
                description = MakeCatalogueDescription(kCompletionReadTag, Common::Msg::AsyncActionHiveReadJob);
            }
        }

        QueueReadDescription QueueReadDescriber<Common::Error>::Get()
        {
            return &DescribeCompletionRead;
        }
    }
}
