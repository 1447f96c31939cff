#include "updates/ObjectWriter.h"

#include "async/ActionAdaptor.h"
#include "async/Errors.h"
#include "async/JobControl.h"
#include "async/WaitingHandler.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"
#include "por/UnitCopy.h"

#include <utility>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const std::uint64_t kWriterDescriptionTag = 0x3C1F0B7E52D40A11ULL;

            typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

            SharedUnit Copy(const Por::View::Unit& unit, Por::Construction::UnitFactory& factory)
            {
                return SharedUnit(Por::Util::CopyUnit(unit, factory).release());
            }

            void TraceFailure(const Common::Error& result)
            {
                // Told to nobody but a watch that awaits the write.
                if (!result.Succeeded())
                    Common::TraceError(Common::kTraceWarning, result);
            }

            struct ShutdownCall
            {
                ObjectWriter::Registry& jobs;

                boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler)
                {
                    return jobs.Shutdown(handler, false);
                }
            };
        }

        Async::EntityDescription ObjectWriter::ObjectWriterDescription::Describe() const
        {
            return Async::MakeCatalogueDescription(kWriterDescriptionTag, Common::Msg::PvkObjectWriter);
        }

        void ObjectWriter::Tracer::Complete(const Common::Error& result, RegistryOperationData&)
        {
            TraceFailure(result);
        }

        ObjectWriter::Watch::Watch() : m_watching(false), m_running(0), m_waiter(nullptr) {}

        void ObjectWriter::Watch::Complete(const Common::Error& result, RegistryOperationData&)
        {
            TraceFailure(result);
            Async::ActionHandler* waiter = nullptr;
            Common::Error failure;
            {
                Common::MutexLock lock(m_lock);
                if (!result.Succeeded() && m_failure.Succeeded())
                    m_failure = result;
                if (--m_running == 0 && m_waiter)
                {
                    std::swap(waiter, m_waiter);
                    failure = m_failure;
                }
            }
            if (waiter)
                waiter->Complete(failure);
        }

        void ObjectWriter::Watch::Begin()
        {
            Common::MutexLock lock(m_lock);
            m_watching = true;
            m_failure = Common::Error();
        }

        bool ObjectWriter::Watch::CountIn()
        {
            Common::MutexLock lock(m_lock);
            if (!m_watching)
                return false;
            ++m_running;
            return true;
        }

        void ObjectWriter::Watch::CountOut()
        {
            Common::MutexLock lock(m_lock);
            --m_running;
        }

        Common::Error ObjectWriter::Watch::Await()
        {
            Async::WaitingHandler waiter;
            {
                Common::MutexLock lock(m_lock);
                m_watching = false;
                if (m_running == 0)
                    return m_failure;
                m_waiter = &waiter;
            }
            return waiter.Wait(0);
        }

        ObjectWriter::ObjectWriter(Dml::ObjectRegistry& registry, Por::Construction::UnitFactory& factory)
            : m_jobs(&m_description), m_registry(registry), m_factory(factory)
        {
        }

        ObjectWriter::~ObjectWriter()
        {
            // Running writes go on to their ends.
            ShutdownCall call{m_jobs};
            Async::ActionRefAdaptor<ShutdownCall> action(call);
            Async::WaitingHandler waiter;
            Async::JobControl control;
            control.Perform(action, waiter, nullptr);
            const Common::Error result = waiter.Wait(0);
            if (!result.Succeeded() && !Async::ChainHolds(result, Async::kCancelledCode))
                Common::TraceError(Common::kTraceDebug, result);
        }

        // The registry's call over the copies, which the record keeps.
        template <class Call>
        void ObjectWriter::Start(Call& call, const RegistryOperationData& data)
        {
            const bool watched = m_watch.CountIn();
            try
            {
                Registry::CompletionHandler& handler = watched ? static_cast<Registry::CompletionHandler&>(m_watch)
                                                               : static_cast<Registry::CompletionHandler&>(m_tracer);
                const boost::shared_ptr<Registry::ClientExecutionRecord> record(
                    new Registry::ClientExecutionRecord(m_jobs, data, handler));
                Async::ActionRefAdaptor<Call> action(call);
                // The record keeps what the write needs; its job is not awaited.
                m_jobs.Execute(record, action);
            }
            catch (...)
            {
                // Not started, so never completed: the caller hears of it.
                if (watched)
                    m_watch.CountOut();
                throw;
            }
        }

        void ObjectWriter::WatchWrites() { m_watch.Begin(); }

        Common::Error ObjectWriter::AwaitWatchedWrites() { return m_watch.Await(); }

        void ObjectWriter::Register(const Por::View::Unit& object)
        {
            RegistryOperationData data;
            data.unit = Copy(object, m_factory);
            const Por::View::Unit& copy = *data.unit;
            Dml::ObjectRegistry& registry = m_registry;
            auto call = [&registry, &copy](Async::ActionHandler& handler) { return registry.Register(copy, handler); };
            Start(call, data);
        }

        void ObjectWriter::Update(const Por::View::Unit& key, const Por::View::Unit& patch)
        {
            RegistryOperationData data;
            data.key = Copy(key, m_factory);
            data.unit = Copy(patch, m_factory);
            const Por::View::Unit& keyCopy = *data.key;
            const Por::View::Unit& patchCopy = *data.unit;
            Dml::ObjectRegistry& registry = m_registry;
            auto call = [&registry, &keyCopy, &patchCopy](
                            Async::ActionHandler& handler) { return registry.Update(keyCopy, patchCopy, handler); };
            Start(call, data);
        }

        void ObjectWriter::Unregister(const Por::View::Unit& key)
        {
            RegistryOperationData data;
            data.key = Copy(key, m_factory);
            const Por::View::Unit& copy = *data.key;
            Dml::ObjectRegistry& registry = m_registry;
            auto call = [&registry, &copy](
                            Async::ActionHandler& handler) { return registry.Unregister(copy, handler); };
            Start(call, data);
        }
    }
}
