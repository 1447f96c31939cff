#pragma once

#include "async/Errors.h"
#include "standins/ExecutionService.h"

#include <stdexcept>

namespace TestSupport
{
    // A host service that gives up every work item without running it: its
    // Execute throws, or completes the handler at once with 0xF90002.
    class RefusingService : public Host::ExecutionService
    {
    public:
        enum class Refusal
        {
            Throws,
            CompletesUnrun
        };

        explicit RefusingService(Refusal refusal) : Host::ExecutionService(Mode::Manual), m_refusal(refusal) {}

        boost::shared_ptr<Async::Job> Execute(Async::Work&, Async::ActionHandler& handler) override
        {
            ++refused;
            if (m_refusal == Refusal::Throws)
                throw std::runtime_error("the service takes no work");
            handler.Complete(Async::MakeCancelledError(0x4057000000000099ULL));
            return boost::shared_ptr<Async::Job>();
        }

        int refused = 0;

    private:
        const Refusal m_refusal;
    };
}
