#pragma once

#include "dml/post/PostOffice.h"
#include "support/ScriptedPostOffice.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Host
{
    class ExecutionService;
}

namespace TestSupport
{
    // A request as it reached the decorator: copies of its units (in the
    // base) and the options handle the caller passed down.
    struct RecordedViewSpec : RecordedRequest
    {
        SharedUnit optionsHandle;
    };

    // Which requests a failure or a hold applies to.
    enum RequestKinds : std::uint32_t
    {
        kReportRequests = 1,
        kSubscribeRequests = 2,
        kAllRequests = 3
    };

    // Records the view specification of every request, then forwards it to
    // the inner office; on demand fails requests without forwarding them, or
    // holds them as work items of a manual-pump service until the test runs
    // them (RunOne). The job of a held request cancels its work item while
    // it waits, the inner job once it has been forwarded; a cancelled item
    // completes, when pumped, with 0xF90002. The inner office must outlive
    // the decorator, the pump service must outlive the held requests.
    class RecordingPostOffice : public Dml::PostOffice
    {
    public:
        explicit RecordingPostOffice(Dml::PostOffice& inner);
        ~RecordingPostOffice() override;

        // An empty error forwards those requests again.
        void SetFailure(const Common::Error& error, std::uint32_t kinds = kAllRequests);
        // A null service forwards those requests at once again.
        void SetHold(Host::ExecutionService* pump, std::uint32_t kinds = kAllRequests);

        std::vector<RecordedViewSpec> GetRequests() const;
        std::size_t GetRequestCount() const;

        boost::shared_ptr<Async::Job> Subscribe(const Dml::ViewSpec& specification, Dml::ReportReader& reader,
            std::auto_ptr<Dml::Subscription>& subscription, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Report(
            const Dml::ViewSpec& specification, Dml::ReportReader& reader, Async::ActionHandler& handler) override;

        class HeldRequest;

    private:
        // What the request meets: the failure to complete it with, or the
        // service to hold it on; neither forwards it.
        void Record(
            const Dml::ViewSpec& specification, bool subscribe, Common::Error& failure, Host::ExecutionService*& pump);
        boost::shared_ptr<Async::Job> Hold(Host::ExecutionService& pump, const Dml::ViewSpec& specification,
            Dml::ReportReader& reader, std::auto_ptr<Dml::Subscription>* subscription, Async::ActionHandler& handler);

        Dml::PostOffice& m_inner;
        mutable std::mutex m_lock;
        std::vector<RecordedViewSpec> m_requests;
        Common::Error m_reportFailure;
        Common::Error m_subscribeFailure;
        Host::ExecutionService* m_reportPump;
        Host::ExecutionService* m_subscribePump;
        // Kept until the decorator goes: the service may still touch a
        // request's work and relay after the client is done with its job.
        std::vector<boost::shared_ptr<HeldRequest>> m_held;
    };
}
