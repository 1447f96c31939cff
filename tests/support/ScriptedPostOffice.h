#pragma once

#include "dml/post/PostOffice.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace TestSupport
{
    typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

    // The side of a subscription handed out by the scripted post office
    // that the test drives: events pushed here reach the reader of the next
    // read, which completes at once unless reads are held.
    class ScriptedSubscriptionState
    {
    public:
        ScriptedSubscriptionState();

        void PushAppeared(const Por::View::Unit& object);
        void PushChanged(const Por::View::Unit& keyObject, const Por::View::Unit& diff);
        void PushDisappeared(const Por::View::Unit& keyObject);

        // Held reads wait for ReleaseHeldRead.
        void SetHoldReads(bool hold);
        // Delivers the queued events to the held read and completes it with
        // the result; false when no read is held.
        bool ReleaseHeldRead(const Common::Error& result = Common::Error());

        int GetReadCount() const;
        bool HasHeldRead() const;
        // The subscription object has not been deleted.
        bool IsAlive() const;

        // Used by the subscription object.
        boost::shared_ptr<Async::Job> Read(Dml::SubscriptionReader& reader, Async::ActionHandler& handler);
        void SetDeleted();

    private:
        struct Event
        {
            enum Kind
            {
                Appeared,
                Changed,
                Disappeared
            };
            Kind kind;
            SharedUnit first;
            SharedUnit second;
        };

        void Push(Event::Kind kind, const Por::View::Unit& first, const Por::View::Unit* second);
        // Hands out the queue, emptied.
        std::deque<Event> TakeEvents();
        static void Deliver(const std::deque<Event>& events, Dml::SubscriptionReader& reader);

        mutable std::mutex m_lock;
        std::deque<Event> m_events;
        bool m_hold;
        bool m_alive;
        int m_readCount;
        Dml::SubscriptionReader* m_heldReader;
        Async::ActionHandler* m_heldHandler;
    };

    // What one Report or Subscribe is answered with: the objects reported,
    // in order, then the completion.
    struct ScriptedResponse
    {
        ScriptedResponse() {}
        explicit ScriptedResponse(
            const std::vector<SharedUnit>& objects_, const Common::Error& result_ = Common::Error())
            : objects(objects_), result(result_)
        {
        }

        std::vector<SharedUnit> objects;
        Common::Error result;
    };

    struct RecordedRequest
    {
        bool subscribe;
        // Copies, taken when the request arrived.
        SharedUnit selection;
        SharedUnit options;
    };

    // A post office that answers from the script, records every request and
    // completes each one before returning. A successful Subscribe hands out
    // a subscription whose state the test keeps.
    class ScriptedPostOffice : public Dml::PostOffice
    {
    public:
        typedef std::function<ScriptedResponse(const Dml::ViewSpec& specification)> Responder;

        ScriptedPostOffice();

        // The next request without a queued response asks the responder;
        // without one it reports nothing and succeeds.
        void Queue(const ScriptedResponse& response);
        void SetResponder(const Responder& responder);

        std::vector<RecordedRequest> GetRequests() const;
        std::size_t GetRequestCount() const;
        // The states of the subscriptions handed out, in order.
        std::vector<std::shared_ptr<ScriptedSubscriptionState>> GetSubscriptions() const;
        std::shared_ptr<ScriptedSubscriptionState> GetLastSubscription() const;

        boost::shared_ptr<Async::Job> Subscribe(const Dml::ViewSpec& specification, Dml::ReportReader& reader,
            std::auto_ptr<Dml::Subscription>& subscription, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Report(
            const Dml::ViewSpec& specification, Dml::ReportReader& reader, Async::ActionHandler& handler) override;

    private:
        ScriptedResponse Answer(const Dml::ViewSpec& specification, bool subscribe);

        mutable std::mutex m_lock;
        std::deque<ScriptedResponse> m_queue;
        Responder m_responder;
        std::vector<RecordedRequest> m_requests;
        std::vector<std::shared_ptr<ScriptedSubscriptionState>> m_subscriptions;
    };
}
