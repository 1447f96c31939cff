#include "async/JobRegistry.h"

#include "async/CompletionGuard.h"
#include "async/Completion.h"
#include "async/Errors.h"
#include "common/ErrorParameters.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"

#include <atomic>
#include <new>

namespace Async
{
    namespace Detail
    {
        namespace
        {
            const std::uint64_t kServiceStoppingTag = 0x6298A2D9C3A1E7CFULL;
            const std::uint64_t kShutdownJobTag = 0x6298A2D9C3A1E7A3ULL;
            const std::uint64_t kSecondShutdownTag = 0x6298A2D9C3A1E7EAULL;
            const std::uint64_t kClientErrorTag = 0x6298A2D9C3A1E768ULL;
            const std::uint64_t kClientStdExceptionTag = 0x6298A2D9C3A1E76EULL;
            const std::uint64_t kClientUnknownTag = 0x6298A2D9C3A1E774ULL;
        }

        class JobRegistryBase::ShutdownJob : public BaseJob
        {
        public:
            ShutdownJob(ActionHandler& handler, bool hard) : m_handler(&handler), m_running(0), m_hard(hard) {}

            EntityDescription Describe() const override
            {
                return MakeCatalogueDescription(kShutdownJobTag,
                    m_hard ? Common::Msg::AsyncRegistryHardShutdownJob : Common::Msg::AsyncRegistrySoftShutdownJob);
            }
            void Cancel() override {}

            Records records;

            void Start(Records& registered)
            {
                m_running.store(static_cast<std::uint32_t>(registered.size()));
                records.swap(registered);
            }

            // The last running record completes the shutdown.
            void OnRecordEnded()
            {
                if (m_running.fetch_sub(1) == 1)
                    m_handler->Complete(Common::GetEmptyError());
            }

        private:
            ActionHandler* m_handler;
            std::atomic<std::uint32_t> m_running;
            bool m_hard;
        };

        JobRegistryBase::ExecutionRecord::ExecutionRecord(JobRegistryBase& registry)
            : m_registry(&registry), m_registered(false)
        {
        }

        void JobRegistryBase::ExecutionRecord::Complete(const Common::Error& result)
        {
            Common::Error delivered = result;
            try
            {
                CompleteClient(delivered);
            }
            catch (...)
            {
                CompletionHandlingDescription description(kClientErrorTag, kClientStdExceptionTag, kClientUnknownTag);
                delivered = SafeOperationDescription::HandleCurrentException(description);
                if (!delivered.Succeeded())
                    Common::TraceError(Common::kTraceError, delivered);
            }
            // May release the last reference to this record.
            m_registry->Unregister(*this);
        }

        JobRegistryBase::JobRegistryBase(DescriptiveEntity* owner) : m_owner(owner) {}

        boost::shared_ptr<Job> JobRegistryBase::Execute(
            const boost::shared_ptr<ExecutionRecord>& record, Action& action)
        {
            bool refused;
            {
                Common::MutexLock lock(m_mutex);
                refused = static_cast<bool>(m_shutdown);
                if (!refused)
                {
                    m_records.push_back(record);
                    record->m_position = --m_records.end();
                    record->m_registered = true;
                }
            }
            if (refused)
                record->Complete(Common::Error(kServiceStoppingTag, kServiceStoppingCode,
                    Common::GetMessageText(Common::Msg::AsyncServiceStopping)));
            else
                record->m_control.Perform(action, *record, m_owner);
            return record;
        }

        void JobRegistryBase::Unregister(ExecutionRecord& record)
        {
            boost::shared_ptr<ExecutionRecord> released;
            boost::shared_ptr<ShutdownJob> shutdown;
            {
                Common::MutexLock lock(m_mutex);
                if (!record.m_registered)
                    return;
                if (m_shutdown)
                {
                    shutdown = m_shutdown;
                }
                else
                {
                    released.swap(*record.m_position);
                    m_records.erase(record.m_position);
                    record.m_registered = false;
                }
            }
            if (shutdown)
                shutdown->OnRecordEnded();
        }

        boost::shared_ptr<Job> JobRegistryBase::Shutdown(ActionHandler& handler, bool hard)
        {
            boost::shared_ptr<ShutdownJob> created;
            try
            {
                created.reset(new ShutdownJob(handler, hard));
            }
            catch (const std::bad_alloc&)
            {
                return CompleteWithError(handler, OutOfMemoryError());
            }
            bool second;
            {
                Common::MutexLock lock(m_mutex);
                second = static_cast<bool>(m_shutdown);
                if (!second)
                {
                    created->Start(m_records);
                    m_shutdown = created;
                }
            }
            if (second)
                return CompleteWithError(handler,
                    Common::MakeTraceLevelError(kSecondShutdownTag, kLogicErrorCode,
                        Common::GetMessageText(Common::Msg::AsyncAlreadyCancelling), Common::kTraceDebug));
            if (created->records.empty())
            {
                handler.Complete(Common::GetEmptyError());
                return created;
            }
            if (hard)
            {
                for (const boost::shared_ptr<ExecutionRecord>& record : created->records)
                    record->m_control.Cancel();
            }
            return created;
        }
    }
}
