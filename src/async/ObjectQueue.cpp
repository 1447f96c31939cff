/*
 * Supplies the queue parts that need no value type: the description that read jobs of an error
 * queue carry, and the process-wide observer that ReadJob::Cancel reaches through
 * ObserveReadCancel.
 */
#include "async/ObjectQueue.h"

#include "common/MessageCatalogue.h"

#include <atomic>

namespace Async
{
    namespace Detail
    {
        namespace
        {
            const std::uint64_t kCompletionReadTag = 0x2BC1C30E498FF651ULL;
            std::atomic<ReadCancelObserver> g_readCancelObserver{nullptr};

            void DescribeCompletionRead(EntityDescription& description)
            {
                description = MakeCatalogueDescription(kCompletionReadTag, Common::Msg::AsyncActionHiveReadJob);
            }
        }

        QueueReadDescription QueueReadDescriber<Common::Error>::Get() { return &DescribeCompletionRead; }

        void SetReadCancelObserver(ReadCancelObserver observer)
        {
            g_readCancelObserver.store(observer, std::memory_order_relaxed);
        }

        void ObserveReadCancel()
        {
            // Loaded once into a local, so a concurrent reset to null cannot fall between the test
            // and the call.
            if (const ReadCancelObserver observer = g_readCancelObserver.load(std::memory_order_relaxed))
                observer();
        }
    }
}
