#pragma once

#include "dml/store/ObjectRegistry.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport
{
    // An object registry that records every call with copies of its units
    // (made with the default factory) and completes it at once with success,
    // at once with a chosen error, or when the test says so, from any thread.
    class RecordingObjectRegistry : public Dml::ObjectRegistry
    {
    public:
        enum class Operation
        {
            Register,
            Update,
            Unregister
        };

        struct Call
        {
            Operation operation;
            // Register only.
            boost::shared_ptr<const Por::View::Unit> object;
            // Update and Unregister.
            boost::shared_ptr<const Por::View::Unit> key;
            // Update only.
            boost::shared_ptr<const Por::View::Unit> patch;
            // The units as the caller gave them, in the order above, null
            // where none: valid only until the call has been completed.
            const Por::View::Unit* given[2];
        };

        RecordingObjectRegistry();
        // A call still held fails the test: its client would wait forever.
        ~RecordingObjectRegistry() override;

        // Later calls complete inside the call, with `result` (empty: success).
        void CompleteAtOnce(const Common::Error& result = Common::Error());
        // Later calls wait for CompleteHeld.
        void Hold();
        // Completes the oldest held call; false when none is held. First it
        // reads the units the caller gave, which must still be alive, and
        // fails the test when they changed.
        bool CompleteHeld(const Common::Error& result = Common::Error());

        boost::shared_ptr<Async::Job> Register(const Por::View::Unit& object, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Update(
            const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override;

        std::vector<Call> Calls() const;
        // "register;", "update;" and "unregister;" in call order.
        std::string Operations() const;
        std::size_t HeldCount() const;
        // False when fewer calls than `count` came within the time.
        bool WaitForCalls(std::size_t count, int milliseconds = 5000) const;

    private:
        boost::shared_ptr<Async::Job> Record(const Call& call, Async::ActionHandler& handler);

        mutable std::mutex m_lock;
        mutable std::condition_variable m_called;
        std::vector<Call> m_calls;
        struct Held
        {
            Async::ActionHandler* handler;
            std::size_t call;
        };

        std::deque<Held> m_held;
        bool m_hold;
        Common::Error m_result;
    };
}
