/*
 * Passes each notification about a monitored operation to a list of observers, and reports an
 * operation's result and duration on its way back to the caller. The list is copy-on-write: a
 * change copies it under the mutex and swaps the copy in atomically, while a notification loads
 * the current list without that mutex and walks it. An observer's exception ends in a trace.
 * CompletionWrapper repeats the operation number it was given, so observers can match a completion
 * with the start notice of the same number.
 */
#include "dml/post/ActivityMonitor.h"

#include "async/OperationDescription.h"
#include "common/Trace.h"

namespace Dml
{
    namespace Monitoring
    {
        namespace
        {
            const std::int32_t kObserverFailureTraceLevel = 3;

            // An observer's own error is traced as it is; other exceptions
            // become the framework's records naming the observer.
            class ObserverDescription : public Async::Detail::NamedOperationDescription
            {
            public:
                ObserverDescription()
                    : Async::Detail::NamedOperationDescription(u"DmlObserver", Async::Detail::kNoOperationNameIndex,
                          0x5A0D63C1E84B2F10ULL, 0x5A0D63C1E84B2F15ULL, 0x5A0D63C1E84B2F1AULL, true)
                {
                }

                Common::Error OnError(const Common::Error& thrown) override { return thrown; }
            };

            // Only inside a catch handler.
            void TraceObserverFailure()
            {
                ObserverDescription description;
                const Common::Error error = Async::SafeOperationDescription::HandleCurrentException(description);
                if (!error.IsEmpty())
                    Common::TraceError(kObserverFailureTraceLevel, error);
            }

            // Constant-initialised, so numbers can be drawn even while other static objects are
            // being constructed.
            std::atomic<std::uint32_t> g_lastOperation{0};

            // The process's monitor is there once the module has loaded.
            struct ProcessMonitorMaker
            {
                ProcessMonitorMaker() { GetProcessActivityMonitor(); }
            } g_processMonitorMaker;
        }

        DmlObserver::~DmlObserver() {}

        void DmlObserver::Reserved7() {}
        void DmlObserver::Reserved8() {}
        void DmlObserver::Reserved9() {}
        void DmlObserver::Reserved10() {}
        void DmlObserver::Reserved11() {}
        void DmlObserver::Reserved12() {}
        void DmlObserver::Reserved13() {}
        void DmlObserver::Reserved14() {}

        DmlObserverRegistry::~DmlObserverRegistry() {}

        // The list starts empty but not null, so the other methods dereference it without a test.
        DmlActivityMonitor::DmlActivityMonitor()
            : m_lastRegistration(0), m_observers(std::make_shared<const Observers>()), m_empty(true)
        {
        }

        DmlActivityMonitor::~DmlActivityMonitor() {}

        // Replaces the list, then the flag; the caller holds m_writeLock so that two changes
        // cannot mix their stores. A concurrent IsEmpty may still give the old answer for a moment
        // after the list has changed.
        void DmlActivityMonitor::Publish(const std::shared_ptr<const Observers>& observers)
        {
            std::atomic_store(&m_observers, observers);
            m_empty.store(observers->empty(), std::memory_order_relaxed);
        }

        // Adding the same observer twice makes two entries with numbers of their own: it is called
        // twice per notification, and each entry must be removed separately. The first number is
        // 1, which leaves 0 to mean that a null observer was refused.
        DmlObserverRegistry::Registration DmlActivityMonitor::AddObserver(
            const boost::shared_ptr<DmlObserver>& observer)
        {
            if (!observer)
                return 0;
            Common::MutexLock lock(m_writeLock);
            // Running notifications may be walking the published list, so the change goes into a
            // copy. If building it throws, the published list stays as it was.
            auto observers = std::make_shared<Observers>(*std::atomic_load(&m_observers));
            const Registration registration = ++m_lastRegistration;
            observers->push_back(std::make_pair(registration, observer));
            Publish(std::move(observers));
            return registration;
        }

        // Does not wait for running notifications: one that loaded the old list may still call the
        // observer after this returns, and that list keeps the observer alive until then.
        void DmlActivityMonitor::RemoveObserver(Registration registration)
        {
            // Declared outside the locked block, so that the old list, perhaps the last owner of
            // the observer, is released after the lock. The observer's destructor can then use the
            // registry itself.
            std::shared_ptr<const Observers> previous;
            {
                Common::MutexLock lock(m_writeLock);
                previous = std::atomic_load(&m_observers);
                auto observers = std::make_shared<Observers>();
                for (const auto& entry : *previous)
                {
                    if (entry.first != registration)
                        observers->push_back(entry);
                }
                // Equal sizes mean that nothing matched. With entries 1, 2 and 3, removing 2
                // leaves two against three and publishes; removing 7 leaves three and returns.
                if (observers->size() == previous->size())
                    return;
                Publish(std::move(observers));
            }
            // The observer may go here, outside the lock.
        }

        bool DmlActivityMonitor::IsEmpty() const { return m_empty.load(std::memory_order_relaxed); }

        // m_writeLock is not held during the calls, so an observer may add or remove observers
        // from inside a notification; the change shows from the next notification on.
        template <class Call>
        void DmlActivityMonitor::Notify(const Call& call)
        {
            const std::shared_ptr<const Observers> observers = std::atomic_load(&m_observers);
            for (const auto& entry : *observers)
            {
                try
                {
                    call(*entry.second);
                }
                catch (...)
                {
                    TraceObserverFailure();
                }
            }
        }

        void DmlActivityMonitor::ReportStarted(std::uint32_t operation, const ViewSpec& specification)
        {
            Notify([&](DmlObserver& observer) { observer.ReportStarted(operation, specification); });
        }

        void DmlActivityMonitor::SubscribeStarted(std::uint32_t operation, const ViewSpec& specification)
        {
            Notify([&](DmlObserver& observer) { observer.SubscribeStarted(operation, specification); });
        }

        void DmlActivityMonitor::RegisterStarted(std::uint32_t operation, const Por::View::Unit& object)
        {
            Notify([&](DmlObserver& observer) { observer.RegisterStarted(operation, object); });
        }

        void DmlActivityMonitor::UpdateStarted(
            std::uint32_t operation, const Por::View::Unit& key, const Por::View::Unit& patch)
        {
            Notify([&](DmlObserver& observer) { observer.UpdateStarted(operation, key, patch); });
        }

        void DmlActivityMonitor::UnregisterStarted(std::uint32_t operation, const Por::View::Unit& key)
        {
            Notify([&](DmlObserver& observer) { observer.UnregisterStarted(operation, key); });
        }

        void DmlActivityMonitor::OperationCompleted(
            std::uint32_t operation, const Common::Error& result, std::int64_t elapsed)
        {
            Notify([&](DmlObserver& observer) { observer.OperationCompleted(operation, result, elapsed); });
        }

        // Without this override and those below, the empty bodies in DmlObserver would swallow the
        // notification instead of forwarding it.
        void DmlActivityMonitor::Reserved7()
        {
            Notify([](DmlObserver& observer) { observer.Reserved7(); });
        }

        void DmlActivityMonitor::Reserved8()
        {
            Notify([](DmlObserver& observer) { observer.Reserved8(); });
        }

        void DmlActivityMonitor::Reserved9()
        {
            Notify([](DmlObserver& observer) { observer.Reserved9(); });
        }

        void DmlActivityMonitor::Reserved10()
        {
            Notify([](DmlObserver& observer) { observer.Reserved10(); });
        }

        void DmlActivityMonitor::Reserved11()
        {
            Notify([](DmlObserver& observer) { observer.Reserved11(); });
        }

        void DmlActivityMonitor::Reserved12()
        {
            Notify([](DmlObserver& observer) { observer.Reserved12(); });
        }

        void DmlActivityMonitor::Reserved13()
        {
            Notify([](DmlObserver& observer) { observer.Reserved13(); });
        }

        void DmlActivityMonitor::Reserved14()
        {
            Notify([](DmlObserver& observer) { observer.Reserved14(); });
        }

        const boost::shared_ptr<DmlActivityMonitor>& GetProcessActivityMonitor()
        {
            static const boost::shared_ptr<DmlActivityMonitor> monitor(new DmlActivityMonitor);
            return monitor;
        }

        // fetch_add gives the value before the addition, hence the + 1: the first call turns 0
        // into 1. After 4294967295 the number wraps to 0. Relaxed order is enough, as the addition
        // itself is atomic and the counter guards no other data.
        std::uint32_t NextOperationNumber() { return g_lastOperation.fetch_add(1, std::memory_order_relaxed) + 1; }

        // Neither reference is owned: the observer and the client must outlive the wrapper's use
        // of them. Time counts from construction, so build it just before starting the operation.
        CompletionWrapper::CompletionWrapper(
            std::uint32_t operation, DmlObserver& observer, Async::ActionHandler& client)
            : m_operation(operation), m_observer(observer), m_client(client), m_start(std::chrono::steady_clock::now())
        {
        }

        void CompletionWrapper::Complete(const Common::Error& result)
        {
            // Taken before the observers run, so their time does not count. The cast drops
            // fractions: 1999 microseconds give 1, and anything under a millisecond gives 0.
            const std::int64_t elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
                    .count();
            try
            {
                m_observer.OperationCompleted(m_operation, result, elapsed);
            }
            catch (...)
            {
                // The monitor has traced what its observers threw; whatever
                // else goes wrong in the notice must not keep the result
                // from the caller.
            }
            // Comes last, and no member is used after it, so the client may destroy this wrapper
            // from inside the call.
            m_client.Complete(result);
        }
    }
}
