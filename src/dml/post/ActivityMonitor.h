#pragma once

#include "async/Job.h"
#include "common/Mutex.h"
#include "common/NonCopyable.h"
#include "dml/store/ViewSpec.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Dml
{
    namespace Monitoring
    {
        // What the host learns of the operations passing a server core's
        // monitoring layers. Notifications may arrive concurrently on any
        // thread that starts or completes an operation.
        class DmlObserver : private Common::NonCopyable
        {
        public:
            virtual ~DmlObserver();

            virtual void ReportStarted(std::uint32_t operation, const ViewSpec& specification) = 0;
            virtual void SubscribeStarted(std::uint32_t operation, const ViewSpec& specification) = 0;
            virtual void RegisterStarted(std::uint32_t operation, const Por::View::Unit& object) = 0;
            virtual void UpdateStarted(
                std::uint32_t operation, const Por::View::Unit& key, const Por::View::Unit& patch) = 0;
            virtual void UnregisterStarted(std::uint32_t operation, const Por::View::Unit& key) = 0;
            // The operation's result and how long it ran, in milliseconds.
            virtual void OperationCompleted(
                std::uint32_t operation, const Common::Error& result, std::int64_t elapsed) = 0;

            // Places of the host's further notifications, which the monitor
            // forwards and nothing here emits.
            virtual void Reserved7();
            virtual void Reserved8();
            virtual void Reserved9();
            virtual void Reserved10();
            virtual void Reserved11();
            virtual void Reserved12();
            virtual void Reserved13();
            virtual void Reserved14();
        };

        class DmlObserverRegistry : private Common::NonCopyable
        {
        public:
            // The observer's place in the list; never 0.
            typedef std::uint64_t Registration;

            virtual ~DmlObserverRegistry();

            virtual Registration AddObserver(const boost::shared_ptr<DmlObserver>& observer) = 0;
            // Releases the registry's share of the observer; an unknown
            // registration is ignored.
            virtual void RemoveObserver(Registration registration) = 0;
        };

        // Hands every notification to each observer in order of addition.
        // Observers may come and go while notifications run: each
        // notification goes to the list as it was when it began. Whatever an
        // observer throws is traced at level 3 and the next one is called.
        class DmlActivityMonitor : public DmlObserverRegistry, public DmlObserver
        {
        public:
            DmlActivityMonitor();
            ~DmlActivityMonitor() override;

            Registration AddObserver(const boost::shared_ptr<DmlObserver>& observer) override;
            void RemoveObserver(Registration registration) override;
            virtual bool IsEmpty() const;

            void ReportStarted(std::uint32_t operation, const ViewSpec& specification) override;
            void SubscribeStarted(std::uint32_t operation, const ViewSpec& specification) override;
            void RegisterStarted(std::uint32_t operation, const Por::View::Unit& object) override;
            void UpdateStarted(
                std::uint32_t operation, const Por::View::Unit& key, const Por::View::Unit& patch) override;
            void UnregisterStarted(std::uint32_t operation, const Por::View::Unit& key) override;
            void OperationCompleted(
                std::uint32_t operation, const Common::Error& result, std::int64_t elapsed) override;
            void Reserved7() override;
            void Reserved8() override;
            void Reserved9() override;
            void Reserved10() override;
            void Reserved11() override;
            void Reserved12() override;
            void Reserved13() override;
            void Reserved14() override;

        private:
            typedef std::vector<std::pair<Registration, boost::shared_ptr<DmlObserver>>> Observers;

            template <class Call>
            void Notify(const Call& call);
            void Publish(const std::shared_ptr<const Observers>& observers) VQA_REQUIRES(m_writeLock);

            // Serialises the changes of the list; notifications never take it.
            Common::Mutex m_writeLock;
            Registration m_lastRegistration VQA_GUARDED_BY(m_writeLock);
            // Read and replaced whole, atomically.
            std::shared_ptr<const Observers> m_observers;
            std::atomic<bool> m_empty;
        };

        // The monitor of the process, shared by every server core.
        const boost::shared_ptr<DmlActivityMonitor>& GetProcessActivityMonitor();

        // The next number of a monitored operation; the first is 1.
        std::uint32_t NextOperationNumber();

        // Stands between a monitored operation and its caller: tells the
        // monitor of the completion and the time it took, then completes the
        // caller with the result unchanged.
        class CompletionWrapper : public Async::ActionHandler
        {
        public:
            // Takes the start time.
            CompletionWrapper(std::uint32_t operation, DmlObserver& observer, Async::ActionHandler& client);

            void Complete(const Common::Error& result) override;

        private:
            const std::uint32_t m_operation;
            DmlObserver& m_observer;
            Async::ActionHandler& m_client;
            // Monotonic: a clock set back or forth changes no duration.
            const std::chrono::steady_clock::time_point m_start;
        };
    }
}
