/*
 * Provides test doubles that turn calls into data a test can compare. The registry stores each
 * call before answering it, then either completes the handler at once or holds it until the test
 * completes it. The observer stores a line of text per notification and can throw from a chosen
 * one. Both guard their records with a mutex, hand out copies, and run handlers or throw only
 * after the lock is released. A scope object ties an observer's registration to a block.
 */
#pragma once
// Registries and observers that record what reaches them, for the tests of
// the handles, the monitoring layers and the contract check.

#include "dml/store/CommitPathSamples.h"

#include "async/Completion.h"
#include "common/Text.h"
#include "dml/post/ActivityMonitor.h"
#include "dml/store/ObjectRegistry.h"
#include "por/UnitPrinter.h"
#include "support/AsyncDoubles.h"

#include <mutex>
#include <string>
#include <vector>

namespace HandleSamples
{
    using namespace StoreSamples;

    inline std::string Narrow(const Common::WString& text)
    {
        std::string utf8;
        Common::Utf16ToUtf8(utf8, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return utf8;
    }

    // Every call with the addresses of the units it was given; completes at
    // once with `result` unless calls are held.
    class RecordingRegistry : public Dml::ObjectRegistry
    {
    public:
        struct Call
        {
            std::string operation;
            // Addresses serve to check that the same units were passed through. They are not owned
            // and may dangle once the caller frees the units, so contents should be read from the
            // printed text.
            std::vector<const Por::View::Unit*> units;
            // The units as printed when the call arrived.
            std::vector<std::string> printed;
            // Borrowed from the caller; for a held call it must stay alive until CompleteHeld has
            // used it.
            Async::ActionHandler* handler;
        };

        JobPtr Register(const Por::View::Unit& object, Async::ActionHandler& handler) override
        {
            return Record("register", {&object}, handler);
        }

        JobPtr Update(const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override
        {
            return Record("update", {&key, &patch}, handler);
        }

        JobPtr Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override
        {
            return Record("unregister", {&key}, handler);
        }

        void SetHold(bool hold)
        {
            // Affects later calls only: switching hold off does not complete the calls already
            // held.
            std::lock_guard<std::mutex> lock(m_lock);
            m_hold = hold;
        }

        void SetResult(const Common::Error& result)
        {
            // Used for calls that are not held; a held call gets the result passed to
            // CompleteHeld.
            std::lock_guard<std::mutex> lock(m_lock);
            m_result = result;
        }

        // Completes the oldest held call.
        void CompleteHeld(const Common::Error& result = Common::Error())
        {
            Async::ActionHandler* handler;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // With nothing held, this fails the test and returns from this function only; the
                // caller carries on.
                ASSERT_FALSE(m_held.empty());
                handler = m_held.front();
                m_held.erase(m_held.begin());
            }
            // Called without the lock, because a handler may start another call on this registry,
            // which would lock the same mutex again and deadlock.
            handler->Complete(result);
        }

        std::vector<Call> GetCalls() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_calls;
        }

    private:
        JobPtr Record(const std::string& operation, const std::vector<const Por::View::Unit*>& units,
            Async::ActionHandler& handler)
        {
            Call call{operation, units, {}, &handler};
            // Printing happens before the lock is taken, so the lock covers only the shared lists.
            for (const Por::View::Unit* unit : units)
                call.printed.push_back(Narrow(Por::Util::PrintUnit(*unit)));
            Common::Error result;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_calls.push_back(call);
                if (m_hold)
                {
                    m_held.push_back(&handler);
                    // A held call returns an empty job, so a caller cannot cancel it through one.
                    // It is already in the list of calls, and a test can see it before completing
                    // it.
                    return JobPtr();
                }
                result = m_result;
            }
            // The result was copied under the lock, so the handler completes outside it and may
            // call back.
            return Async::CompleteWithError(handler, result);
        }

        mutable std::mutex m_lock;
        std::vector<Call> m_calls;
        std::vector<Async::ActionHandler*> m_held;
        bool m_hold = false;
        Common::Error m_result;
    };

    // "name number" per notification, and "completed number code" with the
    // elapsed time apart; throws from the chosen notification when asked.
    class RecordingObserver : public Dml::Monitoring::DmlObserver
    {
    public:
        explicit RecordingObserver(
            const std::string& throwAt = std::string(), TestSupport::ThrowKind kind = TestSupport::ThrowKind::Error)
            : m_throwAt(throwAt), m_kind(kind)
        {
        }

        void ReportStarted(std::uint32_t operation, const Dml::ViewSpec&) override { Note("report", operation); }
        void SubscribeStarted(std::uint32_t operation, const Dml::ViewSpec&) override { Note("subscribe", operation); }
        void RegisterStarted(std::uint32_t operation, const Por::View::Unit&) override { Note("register", operation); }
        void UpdateStarted(std::uint32_t operation, const Por::View::Unit&, const Por::View::Unit&) override
        {
            Note("update", operation);
        }
        void UnregisterStarted(std::uint32_t operation, const Por::View::Unit&) override
        {
            Note("unregister", operation);
        }
        void OperationCompleted(std::uint32_t operation, const Common::Error& result, std::int64_t elapsed) override
        {
            {
                // The inner block frees the mutex before Note locks it again. Storing the time
                // first also keeps it when Note throws.
                std::lock_guard<std::mutex> lock(m_lock);
                m_elapsed.push_back(elapsed);
            }
            // Operation 3 ending with code 5 is recorded as "completed 3 5". Elapsed time differs
            // from run to run, so it stays out of the text that tests compare.
            Note("completed", operation, " " + std::to_string(result.GetCode()));
        }
        // These notifications carry no operation number, so a fixed one stands in its place.
        void Reserved7() override { Note("reserved", 7); }
        void Reserved14() override { Note("reserved", 14); }

        std::vector<std::string> GetEvents() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_events;
        }

        std::vector<std::int64_t> GetElapsed() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_elapsed;
        }

    private:
        void Note(const std::string& name, std::uint32_t operation, const std::string& extra = std::string())
        {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_events.push_back(name + " " + std::to_string(operation) + extra);
            }
            // The event is stored before the throw, so a test still sees the failing notification.
            // The comparison uses the bare name, so "update" throws for every update, whatever its
            // number.
            if (name == m_throwAt)
                TestSupport::Throw(m_kind, "observer failed");
        }

        const std::string m_throwAt;
        const TestSupport::ThrowKind m_kind;
        mutable std::mutex m_lock;
        std::vector<std::string> m_events;
        std::vector<std::int64_t> m_elapsed;
    };

    // Registers the observer with the monitor for the scope's lifetime.
    class ObserverScope
    {
    public:
        ObserverScope(Dml::Monitoring::DmlObserverRegistry& registry,
            const boost::shared_ptr<Dml::Monitoring::DmlObserver>& observer)
            : m_registry(registry), m_registration(registry.AddObserver(observer))
        {
        }
        ~ObserverScope() { m_registry.RemoveObserver(m_registration); }
        // A copy would remove the same registration a second time.
        ObserverScope(const ObserverScope&) = delete;
        ObserverScope& operator=(const ObserverScope&) = delete;

    private:
        // Held by reference, so the registry must outlive the scope.
        Dml::Monitoring::DmlObserverRegistry& m_registry;
        Dml::Monitoring::DmlObserverRegistry::Registration m_registration;
    };
}
