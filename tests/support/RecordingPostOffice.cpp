/*
 * Wraps a post office, recording each report and subscribe request before it fails it, queues it
 * on an execution service or forwards it. Record notes the request and reads the current settings
 * for its kind in one step; the public calls then act on that snapshot. A held request is both the
 * service's work item and the job its caller can cancel, and it reaches the inner post office only
 * when the service runs it. Failures and holds are set per kind of request.
 */
#include "support/RecordingPostOffice.h"

#include "async/Completion.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitCopy.h"
#include "standins/ExecutionService.h"

namespace TestSupport
{
    namespace
    {
        // The null check comes first because a specification may lack a unit, and copying
        // dereferences it.
        SharedUnit CopyOf(const SharedUnit& unit)
        {
            if (!unit)
                return SharedUnit();
            return SharedUnit(Por::Util::CopyUnit(*unit, Por::Construction::GetDefaultUnitFactory()).release());
        }
    }

    // The work item of a held request and the job its caller holds. The
    // service completes the relay: with the work's success once the request
    // has been forwarded, which the relay drops, or with the cancellation of
    // an item cancelled before it ran, which reaches the caller.
    class RecordingPostOffice::HeldRequest : public Async::BaseJob
    {
    public:
        // The specification is copied because the request is forwarded after the caller's call may
        // have returned. The reader, the subscription slot and the client are only referred to, so
        // they must live until the request has completed. A null subscription marks a report.
        HeldRequest(Dml::PostOffice& inner, const Dml::ViewSpec& specification, Dml::ReportReader& reader,
            std::auto_ptr<Dml::Subscription>* subscription, Async::ActionHandler& client)
            : m_inner(inner),
              m_specification(specification),
              m_reader(reader),
              m_subscription(subscription),
              m_client(client),
              m_work(*this),
              m_relay(*this),
              m_forwarded(false)
        {
        }

        void Queue(Host::ExecutionService& pump)
        {
            // Called without m_lock, because Forward and ItemCompleted take that lock, and a
            // std::mutex cannot be locked twice by one thread should the service run the work at
            // once.
            const boost::shared_ptr<Async::Job> item = pump.Execute(m_work, m_relay);
            std::lock_guard<std::mutex> lock(m_lock);
            m_itemJob = item;
        }

        void Cancel() override
        {
            boost::shared_ptr<Async::Job> target;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // Before forwarding, the queued item is what can be cancelled; afterwards it is
                // the inner office's job. The choice is made under the lock but the cancel runs
                // outside it, as it may lead straight into ItemCompleted, which locks again.
                target = m_forwarded ? m_innerJob : m_itemJob;
            }
            if (target)
                target->Cancel();
        }

    private:
        class Work : public Async::Work
        {
        public:
            explicit Work(HeldRequest& request) : m_request(request) {}
            Common::Error Run() override { return m_request.Forward(); }
            void Cancel() override {}

        private:
            HeldRequest& m_request;
        };

        class Relay : public Async::ActionHandler
        {
        public:
            explicit Relay(HeldRequest& request) : m_request(request) {}
            void Complete(const Common::Error& result) override { m_request.ItemCompleted(result); }

        private:
            HeldRequest& m_request;
        };

        Common::Error Forward()
        {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // Set before the inner call, because from here on the inner post office answers
                // the client, possibly before that call returns.
                m_forwarded = true;
            }
            const boost::shared_ptr<Async::Job> job = m_subscription
                ? m_inner.Subscribe(m_specification, m_reader, *m_subscription, m_client)
                : m_inner.Report(m_specification, m_reader, m_client);
            std::lock_guard<std::mutex> lock(m_lock);
            m_innerJob = job;
            // Says only that the request was passed on. The request's own result goes from the
            // inner post office directly to m_client.
            return Common::Error();
        }

        void ItemCompleted(const Common::Error& result)
        {
            bool forwarded;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                forwarded = m_forwarded;
            }
            // Keeps the client from being completed twice. An item cancelled while queued has
            // m_forwarded false, so its cancellation is passed on; after Forward has run, the
            // item's success is dropped.
            if (!forwarded)
                m_client.Complete(result);
        }

        Dml::PostOffice& m_inner;
        const Dml::ViewSpec m_specification;
        Dml::ReportReader& m_reader;
        std::auto_ptr<Dml::Subscription>* m_subscription;
        Async::ActionHandler& m_client;
        Work m_work;
        Relay m_relay;
        std::mutex m_lock;
        bool m_forwarded;
        boost::shared_ptr<Async::Job> m_itemJob;
        boost::shared_ptr<Async::Job> m_innerJob;
    };

    RecordingPostOffice::RecordingPostOffice(Dml::PostOffice& inner)
        : m_inner(inner), m_reportPump(nullptr), m_subscribePump(nullptr)
    {
    }

    RecordingPostOffice::~RecordingPostOffice() {}

    void RecordingPostOffice::SetFailure(const Common::Error& error, std::uint32_t kinds)
    {
        // `kinds` is a bit mask, and a kind left out keeps its earlier setting. With only
        // kSubscribeRequests given, subscriptions fail while reports go on as before. An error
        // that counts as success lifts the failure again.
        std::lock_guard<std::mutex> lock(m_lock);
        if (kinds & kReportRequests)
            m_reportFailure = error;
        if (kinds & kSubscribeRequests)
            m_subscribeFailure = error;
    }

    void RecordingPostOffice::SetHold(Host::ExecutionService* pump, std::uint32_t kinds)
    {
        // A null pump ends the hold for later requests of these kinds; requests already queued
        // stay with the service they were given to.
        std::lock_guard<std::mutex> lock(m_lock);
        if (kinds & kReportRequests)
            m_reportPump = pump;
        if (kinds & kSubscribeRequests)
            m_subscribePump = pump;
    }

    std::vector<RecordedViewSpec> RecordingPostOffice::GetRequests() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }

    std::size_t RecordingPostOffice::GetRequestCount() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests.size();
    }

    void RecordingPostOffice::Record(
        const Dml::ViewSpec& specification, bool subscribe, Common::Error& failure, Host::ExecutionService*& pump)
    {
        RecordedViewSpec request;
        request.subscribe = subscribe;
        // The copies are made before the lock is taken, and they preserve the units as they were
        // at the time of the request. optionsHandle keeps the caller's own handle, so a test can
        // tell whether the same options unit was passed.
        request.selection = CopyOf(specification.selection);
        request.options = CopyOf(specification.options);
        request.optionsHandle = specification.options;
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back(request);
        // Read under the same lock as the recording, so a setting changed by another thread
        // applies either to this request or to the next, never to half of one.
        failure = subscribe ? m_subscribeFailure : m_reportFailure;
        pump = subscribe ? m_subscribePump : m_reportPump;
    }

    boost::shared_ptr<Async::Job> RecordingPostOffice::Hold(Host::ExecutionService& pump,
        const Dml::ViewSpec& specification, Dml::ReportReader& reader, std::auto_ptr<Dml::Subscription>* subscription,
        Async::ActionHandler& handler)
    {
        const boost::shared_ptr<HeldRequest> request(
            new HeldRequest(m_inner, specification, reader, subscription, handler));
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Stored before queueing, because the work and the relay refer back to the request and
            // the service may run them at any moment. The list keeps the request alive even if the
            // caller drops the returned job.
            m_held.push_back(request);
        }
        request->Queue(pump);
        return request;
    }

    boost::shared_ptr<Async::Job> RecordingPostOffice::Subscribe(const Dml::ViewSpec& specification,
        Dml::ReportReader& reader, std::auto_ptr<Dml::Subscription>& subscription, Async::ActionHandler& handler)
    {
        Common::Error failure;
        Host::ExecutionService* pump = nullptr;
        Record(specification, true, failure, pump);
        // A failure wins over a hold, and the inner post office never sees the request, though it
        // has been recorded.
        if (!failure.Succeeded())
            return Async::CompleteWithError(handler, failure);
        // The address of the caller's subscription slot makes the held request forward to
        // Subscribe; Report passes null instead.
        if (pump)
            return Hold(*pump, specification, reader, &subscription, handler);
        return m_inner.Subscribe(specification, reader, subscription, handler);
    }

    boost::shared_ptr<Async::Job> RecordingPostOffice::Report(
        const Dml::ViewSpec& specification, Dml::ReportReader& reader, Async::ActionHandler& handler)
    {
        Common::Error failure;
        Host::ExecutionService* pump = nullptr;
        Record(specification, false, failure, pump);
        if (!failure.Succeeded())
            return Async::CompleteWithError(handler, failure);
        if (pump)
            return Hold(*pump, specification, reader, nullptr, handler);
        return m_inner.Report(specification, reader, handler);
    }
}
