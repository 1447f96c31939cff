/*
 * Records registry calls with copies of their units and either completes them inside the call or
 * parks their handlers until the test completes them, oldest first. The three operations differ
 * only in the Call they build; Record then stores it and picks the mode. One mutex guards the
 * calls, the held queue and the mode, and it is released before a handler is completed.
 */
#include "support/RecordingObjectRegistry.h"

#include "async/Completion.h"
#include "por/UnitCopy.h"
#include "por/InMemoryUnitFactory.h"
#include "por/ops/UnitEquality.h"
#include "support/AsyncDoubles.h"

#include <gtest/gtest.h>

#include <chrono>

namespace TestSupport
{
    namespace
    {
        boost::shared_ptr<const Por::View::Unit> Copy(const Por::View::Unit& unit)
        {
            return Por::Util::CopyUnitShared(unit, Por::Construction::GetDefaultUnitFactory());
        }

        const char* NameOf(RecordingObjectRegistry::Operation operation)
        {
            switch (operation)
            {
                case RecordingObjectRegistry::Operation::Register:
                    return "register;";
                case RecordingObjectRegistry::Operation::Update:
                    return "update;";
                case RecordingObjectRegistry::Operation::Unregister:
                    return "unregister;";
            }
            // Reached only for a value outside the enumerators.
            return "?;";
        }
    }

    RecordingObjectRegistry::RecordingObjectRegistry() : m_hold(false) {}

    RecordingObjectRegistry::~RecordingObjectRegistry()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        EXPECT_TRUE(m_held.empty()) << m_held.size() << " call(s) still held";
    }

    void RecordingObjectRegistry::CompleteAtOnce(const Common::Error& result)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Affects later calls only; those already held stay queued until CompleteHeld takes them.
        m_hold = false;
        m_result = result;
    }

    void RecordingObjectRegistry::Hold()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hold = true;
    }

    bool RecordingObjectRegistry::CompleteHeld(const Common::Error& result)
    {
        Held held{nullptr, 0};
        Call call{};
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_held.empty())
                return false;
            held = m_held.front();
            m_held.pop_front();
            // Copied out under the lock, because a later call may grow m_calls and move its
            // elements once the lock is gone.
            call = m_calls[held.call];
        }
        // Lined up with `given`: slot 0 is the object or the key, slot 1 the patch. An update
        // compares both slots; a register has a null given[1], so only its object is compared.
        const boost::shared_ptr<const Por::View::Unit> copies[2] = {call.object ? call.object : call.key, call.patch};
        for (int i = 0; i < 2; ++i)
        {
            if (call.given[i])
            {
                EXPECT_TRUE(Por::Util::UnitsEqual(*call.given[i], *copies[i])) << "a held unit changed";
            }
        }
        // Completed last, since the client may free its units as soon as it hears the result. It
        // also runs outside the lock, so a handler may call back into this registry without
        // blocking on m_lock.
        held.handler->Complete(result);
        return true;
    }

    boost::shared_ptr<Async::Job> RecordingObjectRegistry::Register(
        const Por::View::Unit& object, Async::ActionHandler& handler)
    {
        Call call{Operation::Register, Copy(object), {}, {}, {&object, nullptr}};
        return Record(call, handler);
    }

    boost::shared_ptr<Async::Job> RecordingObjectRegistry::Update(
        const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler)
    {
        Call call{Operation::Update, {}, Copy(key), Copy(patch), {&key, &patch}};
        return Record(call, handler);
    }

    boost::shared_ptr<Async::Job> RecordingObjectRegistry::Unregister(
        const Por::View::Unit& key, Async::ActionHandler& handler)
    {
        Call call{Operation::Unregister, {}, Copy(key), {}, {&key, nullptr}};
        return Record(call, handler);
    }

    boost::shared_ptr<Async::Job> RecordingObjectRegistry::Record(const Call& call, Async::ActionHandler& handler)
    {
        bool hold;
        Common::Error result;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // The call and its held entry are added under one lock, so the held order matches the
            // call order. The entry stores an index, not a pointer, because the vector may
            // reallocate: a third recorded call is held with index 2.
            m_calls.push_back(call);
            hold = m_hold;
            result = m_result;
            if (hold)
                m_held.push_back(Held{&handler, m_calls.size() - 1});
        }
        // By now a held call is already queued, so a test woken by WaitForCalls can complete it
        // straight away.
        m_called.notify_all();
        if (hold)
            return boost::shared_ptr<Async::Job>(new RecordingJob);
        return Async::CompleteWithError(handler, result);
    }

    std::vector<RecordingObjectRegistry::Call> RecordingObjectRegistry::Calls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }

    std::string RecordingObjectRegistry::Operations() const
    {
        std::string text;
        for (const Call& call : Calls())
            text += NameOf(call.operation);
        return text;
    }

    std::size_t RecordingObjectRegistry::HeldCount() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_held.size();
    }

    bool RecordingObjectRegistry::WaitForCalls(std::size_t count, int milliseconds) const
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate is checked under the lock before any waiting, and its last value is
        // returned on a timeout. Calls that came earlier count too: with two recorded, waiting for
        // one returns true at once.
        return m_called.wait_for(
            lock, std::chrono::milliseconds(milliseconds), [&] { return m_calls.size() >= count; });
    }
}
