#include "updates/ObjectWriter.h"

#include "async/ActionAdaptor.h"
#include "async/Errors.h"
#include "async/JobControl.h"
#include "async/WaitingHandler.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"
#include "por/UnitCopy.h"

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

            // The registry's call over the copies, which the record keeps.
            template <class Call>
            void Start(ObjectWriter::Registry& jobs, ObjectWriter::Tracer& tracer, Call& call,
                const ObjectWriter::RegistryOperationData& data)
            {
                const boost::shared_ptr<ObjectWriter::Registry::ClientExecutionRecord> record(
                    new ObjectWriter::Registry::ClientExecutionRecord(jobs, data, tracer));
                Async::ActionRefAdaptor<Call> action(call);
                // The record keeps what the write needs; its job is not awaited.
                jobs.Execute(record, action);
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
            // Nobody else is told: the next change of the item writes it again.
            if (!result.Succeeded())
                Common::TraceError(Common::kTraceWarning, result);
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

        void ObjectWriter::Register(const Por::View::Unit& object)
        {
            RegistryOperationData data;
            data.unit = Copy(object, m_factory);
            const Por::View::Unit& copy = *data.unit;
            Dml::ObjectRegistry& registry = m_registry;
            auto call = [&registry, &copy](Async::ActionHandler& handler) { return registry.Register(copy, handler); };
            Start(m_jobs, m_tracer, call, data);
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
            Start(m_jobs, m_tracer, call, data);
        }

        void ObjectWriter::Unregister(const Por::View::Unit& key)
        {
            RegistryOperationData data;
            data.key = Copy(key, m_factory);
            const Por::View::Unit& copy = *data.key;
            Dml::ObjectRegistry& registry = m_registry;
            auto call = [&registry, &copy](
                            Async::ActionHandler& handler) { return registry.Unregister(copy, handler); };
            Start(m_jobs, m_tracer, call, data);
        }
    }
}
