#pragma once

#include "async/Gateway.h"
#include "dml/store/ObjectPattern.h"
#include "dml/store/Timestamp.h"
#include "dml/store/TriggerProcessor.h"
#include "dml/store/ViewSpec.h"
#include "dml/triggers/Trigger.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace Dml
{
    // The core's one trigger registry: what every client's registry handle
    // forwards to, the processor that runs the triggers of each commit, and
    // the collection those runs walk. Registrations, deregistrations and
    // processings wait for each other in arrival order, so the triggers do
    // not change while a commit runs them. It must outlive every job it
    // hands out; the triggers must outlive it.
    class CentralTriggerRegistry : public TriggerProcessor, public TriggerRegistry, public TriggerCollection
    {
    public:
        class RegistrationRecord
        {
        public:
            RegistrationRecord(const ViewSpec& specification, Trigger& trigger, std::uint32_t index,
                const boost::shared_ptr<ObjectPattern>& pattern);

            boost::shared_ptr<Async::Job> Accept(TriggerVisitor& visitor, Async::ActionHandler& handler) const;
            bool HasIndex(std::uint32_t index) const { return m_index == index; }

        private:
            ViewSpec m_specification;
            Trigger* m_trigger;
            std::uint32_t m_index;
            boost::shared_ptr<ObjectPattern> m_pattern;
        };

        class LockTriggerCollectionJob;
        class RegisterTriggerJob;
        class UnregisterTriggerJob;
        class ProcessModificationsJob;

        // Owns none of the factories; the processor's stamps come from the
        // timestamp.
        CentralTriggerRegistry(const boost::shared_ptr<Timestamp>& timestamp, Por::Construction::UnitFactory& factory,
            PatternFactory& patterns);
        ~CentralTriggerRegistry() override;

        // Holds the registry until the job has gone, not only completed.
        boost::shared_ptr<Async::Job> Process(Async::SyncObjectReader<Message>& modifications,
            ObjectStoreTransaction& transaction, Async::ActionHandler& handler) override;
        // The selection alone is kept, as a copy made at the call. Indices
        // start at 1 and are never handed out twice. The registry is let go
        // once the job has completed.
        boost::shared_ptr<Async::Job> Register(const ViewSpec& specification, Trigger& trigger, std::uint32_t& index,
            Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Unregister(std::uint32_t index, Async::ActionHandler& handler) override;
        // One trigger after the other in registration order, stopping at the
        // first failure. Takes no lock: only a processing, which holds the
        // registry, walks it.
        boost::shared_ptr<Async::Job> Visit(TriggerVisitor& visitor, Async::ActionHandler& handler) override;

    private:
        boost::shared_ptr<Async::Job> CaptureCollection(
            std::auto_ptr<Async::Gateway::Flag>& flag, Async::ActionHandler& handler);
        Common::Error AddRegistration(const ViewSpec& specification, Trigger& trigger, std::uint32_t& index);
        Common::Error RemoveRegistration(std::uint32_t index);

        const std::auto_ptr<TriggerProcessor> m_processor;
        Por::Construction::UnitFactory& m_factory;
        PatternFactory& m_patterns;
        std::uint32_t m_nextIndex;
        Async::Gateway m_gateway;
        std::vector<RegistrationRecord> m_records;
    };
}
