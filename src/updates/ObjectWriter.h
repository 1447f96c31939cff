#pragma once

#include "async/Job.h"
#include "async/JobRegistry.h"
#include "common/Mutex.h"
#include "common/ThreadSafety.h"
#include "dml/store/ObjectRegistry.h"
#include "por/UnitFactory.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

// The one path by which item changes reach an engine's private store. Its
// writes are started and never awaited one by one: a failed write is only
// traced, and the destructor waits for all of them.
namespace Qarn
{
    namespace Pvk
    {
        class ObjectWriter
        {
        public:
            class ObjectWriterDescription : public Async::DescriptiveEntityBase
            {
            public:
                Async::EntityDescription Describe() const override;
            };

            // The copies one running write keeps alive until it completes.
            struct RegistryOperationData
            {
                // Empty for a registration.
                boost::shared_ptr<const Por::View::Unit> key;
                // The object, the patch, or empty for a removal.
                boost::shared_ptr<const Por::View::Unit> unit;
            };

            typedef Async::JobRegistry<RegistryOperationData> Registry;

            class Tracer : public Registry::CompletionHandler
            {
            public:
                void Complete(const Common::Error& result, RegistryOperationData& data) override;
            };

            // Traces too, and tells a waiter how the writes it counted ended.
            class Watch : public Registry::CompletionHandler
            {
            public:
                Watch();

                void Complete(const Common::Error& result, RegistryOperationData& data) override;
                void Begin();
                // False when not watching; else counts a write in.
                bool CountIn();
                // A write counted in that did not start.
                void CountOut();
                Common::Error Await();

            private:
                Common::Mutex m_lock;
                bool m_watching VQA_GUARDED_BY(m_lock);
                std::size_t m_running VQA_GUARDED_BY(m_lock);
                Common::Error m_failure VQA_GUARDED_BY(m_lock);
                Async::ActionHandler* m_waiter VQA_GUARDED_BY(m_lock);
            };

            // Owns neither; both must outlive the writer.
            ObjectWriter(Dml::ObjectRegistry& registry, Por::Construction::UnitFactory& factory);
            ObjectWriter(const ObjectWriter&) = delete;
            ObjectWriter& operator=(const ObjectWriter&) = delete;
            // Blocks until every write it started has completed.
            ~ObjectWriter();

            // Each copies the units, which the caller may free on return.
            void Register(const Por::View::Unit& object);
            void Update(const Por::View::Unit& key, const Por::View::Unit& patch);
            void Unregister(const Por::View::Unit& key);

            // For an owner that must know its writes were stored: the writes
            // started between the two calls are watched, and the second
            // blocks until they have completed and answers the first that
            // failed (empty when none did).
            void WatchWrites();
            Common::Error AwaitWatchedWrites();

        private:
            template <class Call>
            void Start(Call& call, const RegistryOperationData& data);

            ObjectWriterDescription m_description;
            Registry m_jobs;
            Tracer m_tracer;
            Watch m_watch;
            Dml::ObjectRegistry& m_registry;
            Por::Construction::UnitFactory& m_factory;
        };
    }
}
