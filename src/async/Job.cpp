/*
 * Hands out ids for jobs and other described entities from one atomic counter, and builds their
 * descriptions from a catalogue text or through a describing function.
 */
#include "async/Job.h"

#include "common/MessageCatalogue.h"

#include <atomic>

namespace Async
{
    namespace
    {
        std::atomic<std::uint32_t> g_entityIds{0};

        const std::uint64_t kUnidentifiedJobTag = 0xD9612B4AAEBB8E3FULL;
        const std::uint64_t kUndefinedJobTag = 0xD0300D0AB9C42EB0ULL;
    }

    // fetch_add returns the value before the addition, hence the + 1 that makes the first id 1;
    // after 0xFFFFFFFF comes 0. Relaxed order is enough, since the id has to be distinct but
    // publishes no other data.
    std::uint32_t NextEntityId() { return g_entityIds.fetch_add(1, std::memory_order_relaxed) + 1; }

    BaseJob::BaseJob() : m_id(NextEntityId()) {}

    EntityDescription BaseJob::Describe() const
    {
        return MakeCatalogueDescription(kUnidentifiedJobTag, Common::Msg::AsyncUnidentifiedJob);
    }

    EntityDescription MakeCatalogueDescription(std::uint64_t lineTag, std::uint32_t messageIndex)
    {
        return EntityDescription(lineTag, Common::GetMessageString(messageIndex));
    }

    DescriptiveEntityBase::DescriptiveEntityBase() : m_id(NextEntityId()) {}

    namespace Detail
    {
        void UndefinedJobDescription(EntityDescription& description)
        {
            description = EntityDescription(kUndefinedJobTag, u"Undefined job");
        }

        EntityDescription DescribeBy(DescriptionFunction describe)
        {
            EntityDescription description;
            if (describe)
                describe(description);
            else
                UndefinedJobDescription(description);
            return description;
        }
    }
}
