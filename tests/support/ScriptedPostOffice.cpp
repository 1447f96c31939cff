/*
 * Stands in for a post office in tests: each request is copied into a log, answered from queued
 * responses or a responder, and completed before the call returns. A successful Subscribe creates
 * a state object shared by the test and the subscription given to the client, so the test can feed
 * events through it and still inspect it after the subscription is gone. Events wait in the state
 * until a read takes them, and a read can be parked until the test releases it. Both mutexes guard
 * only the stored data; readers, handlers and the responder run outside them.
 */
#include "support/ScriptedPostOffice.h"

#include "async/Completion.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitCopy.h"

namespace TestSupport
{
    namespace
    {
        // Gives a deep copy whose ownership moves from the returned smart pointer to the shared
        // one, so scripts and logs don't depend on the caller's unit staying alive.
        SharedUnit Copy(const Por::View::Unit& unit)
        {
            return SharedUnit(Por::Util::CopyUnit(unit, Por::Construction::GetDefaultUnitFactory()).release());
        }

        class ScriptedSubscription : public Dml::Subscription
        {
        public:
            explicit ScriptedSubscription(const std::shared_ptr<ScriptedSubscriptionState>& state) : m_state(state) {}
            // The shared state outlives this object; the destructor only marks it, which is how
            // IsAlive turns false.
            ~ScriptedSubscription() override { m_state->SetDeleted(); }

            boost::shared_ptr<Async::Job> Read(Dml::SubscriptionReader& reader, Async::ActionHandler& handler) override
            {
                return m_state->Read(reader, handler);
            }

        private:
            std::shared_ptr<ScriptedSubscriptionState> m_state;
        };
    }

    ScriptedSubscriptionState::ScriptedSubscriptionState()
        : m_hold(false), m_alive(true), m_readCount(0), m_heldReader(nullptr), m_heldHandler(nullptr)
    {
    }

    void ScriptedSubscriptionState::Push(Event::Kind kind, const Por::View::Unit& first, const Por::View::Unit* second)
    {
        // Copies are made before the lock is taken. The second unit stays null except for Changed,
        // the one kind for which Deliver dereferences it.
        const Event event = {kind, Copy(first), second ? Copy(*second) : SharedUnit()};
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(event);
    }

    void ScriptedSubscriptionState::PushAppeared(const Por::View::Unit& object)
    {
        Push(Event::Appeared, object, nullptr);
    }

    void ScriptedSubscriptionState::PushChanged(const Por::View::Unit& keyObject, const Por::View::Unit& diff)
    {
        Push(Event::Changed, keyObject, &diff);
    }

    void ScriptedSubscriptionState::PushDisappeared(const Por::View::Unit& keyObject)
    {
        Push(Event::Disappeared, keyObject, nullptr);
    }

    void ScriptedSubscriptionState::SetHoldReads(bool hold)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hold = hold;
    }

    // Swapping the queue out lets delivery run without the lock. An event pushed by a reader
    // callback lands in the fresh queue and waits for the next read.
    std::deque<ScriptedSubscriptionState::Event> ScriptedSubscriptionState::TakeEvents()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::deque<Event> taken;
        taken.swap(m_events);
        return taken;
    }

    void ScriptedSubscriptionState::Deliver(const std::deque<Event>& events, Dml::SubscriptionReader& reader)
    {
        for (const Event& event : events)
        {
            if (event.kind == Event::Appeared)
                reader.Appeared(*event.first);
            else if (event.kind == Event::Changed)
                reader.Changed(*event.first, *event.second);
            else
                reader.Disappeared(*event.first);
        }
    }

    // With no held read this returns false and leaves queued events in place for a later read.
    bool ScriptedSubscriptionState::ReleaseHeldRead(const Common::Error& result)
    {
        Dml::SubscriptionReader* reader = nullptr;
        Async::ActionHandler* handler = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            reader = m_heldReader;
            handler = m_heldHandler;
            // Cleared before the handler runs, so a new read started from inside Complete can be
            // held in turn without being wiped here.
            m_heldReader = nullptr;
            m_heldHandler = nullptr;
        }
        if (!handler)
            return false;
        // The reader is set and cleared together with the handler, so it is non-null here.
        Deliver(TakeEvents(), *reader);
        handler->Complete(result);
        return true;
    }

    int ScriptedSubscriptionState::GetReadCount() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_readCount;
    }

    bool ScriptedSubscriptionState::HasHeldRead() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_heldHandler != nullptr;
    }

    bool ScriptedSubscriptionState::IsAlive() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_alive;
    }

    boost::shared_ptr<Async::Job> ScriptedSubscriptionState::Read(
        Dml::SubscriptionReader& reader, Async::ActionHandler& handler)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_readCount;
            // The flag is looked at only when a read arrives. Turning holding off later doesn't
            // complete a read already held; ReleaseHeldRead still has to.
            if (m_hold)
            {
                m_heldReader = &reader;
                m_heldHandler = &handler;
                return boost::shared_ptr<Async::Job>();
            }
        }
        // Events go to the reader before the completion. With an empty queue the read still
        // succeeds at once, having delivered nothing.
        Deliver(TakeEvents(), reader);
        return Async::CompleteWithSuccess(handler);
    }

    void ScriptedSubscriptionState::SetDeleted()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_alive = false;
        // Forgetting the held read makes a later ReleaseHeldRead return false instead of using
        // pointers from a subscription that is gone.
        m_heldReader = nullptr;
        m_heldHandler = nullptr;
    }

    ScriptedPostOffice::ScriptedPostOffice() {}

    void ScriptedPostOffice::Queue(const ScriptedResponse& response)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.push_back(response);
    }

    void ScriptedPostOffice::SetResponder(const Responder& responder)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_responder = responder;
    }

    std::vector<RecordedRequest> ScriptedPostOffice::GetRequests() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }

    std::size_t ScriptedPostOffice::GetRequestCount() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests.size();
    }

    std::vector<std::shared_ptr<ScriptedSubscriptionState>> ScriptedPostOffice::GetSubscriptions() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_subscriptions;
    }

    std::shared_ptr<ScriptedSubscriptionState> ScriptedPostOffice::GetLastSubscription() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Null until a Subscribe has succeeded, since failed ones add no state.
        return m_subscriptions.empty() ? std::shared_ptr<ScriptedSubscriptionState>() : m_subscriptions.back();
    }

    // Logs the request, then picks its answer: the oldest queued response first, then the
    // responder, then an empty default. With two responses queued and a responder set, requests
    // one and two use up the queue and the third reaches the responder.
    ScriptedResponse ScriptedPostOffice::Answer(const Dml::ViewSpec& specification, bool subscribe)
    {
        const RecordedRequest request = {subscribe,
            specification.selection ? Copy(*specification.selection) : SharedUnit(),
            specification.options ? Copy(*specification.options) : SharedUnit()};
        Responder responder;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_requests.push_back(request);
            if (!m_queue.empty())
            {
                const ScriptedResponse response = m_queue.front();
                m_queue.pop_front();
                return response;
            }
            // Copied out so that it is called without the lock and may itself call Queue or
            // GetRequests; the current request is already in the log by then.
            responder = m_responder;
        }
        return responder ? responder(specification) : ScriptedResponse();
    }

    boost::shared_ptr<Async::Job> ScriptedPostOffice::Subscribe(const Dml::ViewSpec& specification,
        Dml::ReportReader& reader, std::auto_ptr<Dml::Subscription>& subscription, Async::ActionHandler& handler)
    {
        const ScriptedResponse response = Answer(specification, true);
        // Objects are reported even when the scripted result is a failure, which lets a test
        // script a report that breaks off partway.
        for (const SharedUnit& object : response.objects)
            reader.Read(*object);
        // On failure the caller's subscription pointer is left untouched.
        if (!response.result.Succeeded())
            return Async::CompleteWithError(handler, response.result);
        const std::shared_ptr<ScriptedSubscriptionState> state = std::make_shared<ScriptedSubscriptionState>();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Registered before completion, so a handler that calls GetLastSubscription already
            // finds this state.
            m_subscriptions.push_back(state);
        }
        subscription.reset(new ScriptedSubscription(state));
        return Async::CompleteWithSuccess(handler);
    }

    boost::shared_ptr<Async::Job> ScriptedPostOffice::Report(
        const Dml::ViewSpec& specification, Dml::ReportReader& reader, Async::ActionHandler& handler)
    {
        const ScriptedResponse response = Answer(specification, false);
        for (const SharedUnit& object : response.objects)
            reader.Read(*object);
        // The scripted result is passed on as it is, success included.
        return Async::CompleteWithError(handler, response.result);
    }
}
