#pragma once

#include "async/Job.h"
#include "async/JobRegistry.h"
#include "common/Mutex.h"
#include "common/ThreadSafety.h"
#include "dml/store/ObjectRegistry.h"
#include "por/UnitFactory.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <exception>
#include <functional>
#include <thread>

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
                // Watches what the calling thread decides.
                void Begin();
                // False unless the calling thread watches; else counts a
                // write or a decision in.
                bool CountIn();
                // A write started by a watched decision that has not yet
                // settled, so the watch still waits: counted in whatever
                // thread starts it.
                void CountInDecided();
                // A write or a decision counted in that ended with no result
                // of its own; with what it threw, a decision that threw.
                void CountOut();
                void CountOut(const std::exception_ptr& thrown);
                // Rethrows what the first failed decision threw, when that
                // came before any failed write.
                Common::Error Await();

            private:
                void Settle(const Common::Error& result, const std::exception_ptr& thrown);

                Common::Mutex m_lock;
                bool m_watching VQA_GUARDED_BY(m_lock);
                std::thread::id m_thread VQA_GUARDED_BY(m_lock);
                std::size_t m_running VQA_GUARDED_BY(m_lock);
                Common::Error m_failure VQA_GUARDED_BY(m_lock);
                std::exception_ptr m_thrown VQA_GUARDED_BY(m_lock);
                Async::ActionHandler* m_waiter VQA_GUARDED_BY(m_lock);
            };

            // A start of writes decided now and run later, maybe on another
            // thread (a caller that orders its starts queues them). Decided
            // on the watching thread, it is watched until it has run: the
            // writes it starts are watched, and what it throws reaches the
            // watch instead of whoever runs it. Otherwise its writes are not
            // watched and what it throws passes. Copies share one decision,
            // which runs once.
            class Decision
            {
            public:
                void Run(const std::function<void()>& start) const;

            private:
                friend class ObjectWriter;
                class Watched;

                Decision(ObjectWriter& writer, const boost::shared_ptr<Watched>& watched);

                ObjectWriter* m_writer;
                // Empty when not watched.
                boost::shared_ptr<Watched> m_watched;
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
            // the calling thread decides between the two calls are watched,
            // those it starts itself and those of its decisions, whichever
            // thread runs them. The second call, on the same thread, blocks
            // until they have completed and answers the first that failed
            // (empty when none did); a decision that threw rethrows here.
            void WatchWrites();
            Common::Error AwaitWatchedWrites();

            Decision Decide();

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
