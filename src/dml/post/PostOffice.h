#pragma once

#include "async/Job.h"
#include "common/NonCopyable.h"
#include "dml/store/ViewSpec.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

// How the layers of the read stack and their clients talk. Readers and
// holders must live until the handler has been completed; a view
// specification may go when the call returns.
//
// Handles and threads: the rule of Async::Job (async/Job.h). A call let go
// of lives on until what it waits for has completed, and the last handle of
// a call still waiting cancels it where a cancel can end it (a
// subscription's waiting Read ends with 0xF90002); its handler is completed
// exactly once either way. Completions arrive on any thread: inside the
// call, on the thread that commits the change a Read waited for, or on a
// host service thread where the host's asynchronizer delivers.
namespace Dml
{
    // Receives reported objects synchronously; one kept beyond the call must
    // be copied.
    class ReportReader : private Common::NonCopyable
    {
    public:
        virtual ~ReportReader();

        virtual void Read(const Por::View::Unit& object) = 0;
    };

    class SubscriptionReader : private Common::NonCopyable
    {
    public:
        virtual ~SubscriptionReader();

        virtual void Appeared(const Por::View::Unit& object) = 0;
        virtual void Changed(const Por::View::Unit& before, const Por::View::Unit& after) = 0;
        virtual void Disappeared(const Por::View::Unit& object) = 0;
    };

    // Destroying it ends the subscription.
    class Subscription : private Common::NonCopyable
    {
    public:
        virtual ~Subscription();

        // Delivers the pending changes, then completes.
        virtual boost::shared_ptr<Async::Job> Read(SubscriptionReader& reader, Async::ActionHandler& handler) = 0;
    };

    class PostOffice : private Common::NonCopyable
    {
    public:
        virtual ~PostOffice();

        // Reports the current objects, then puts into the holder the
        // subscription to the later changes.
        virtual boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
            std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) = 0;
    };

    class PostOfficeRegistry : private Common::NonCopyable
    {
    public:
        virtual ~PostOfficeRegistry();

        // The office is not owned and must live until its unregistration has
        // completed; the index is written before the handler is completed.
        virtual boost::shared_ptr<Async::Job> Register(
            const ViewSpec& zone, PostOffice& office, std::uint32_t& index, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Unregister(std::uint32_t index, Async::ActionHandler& handler) = 0;
    };
}
