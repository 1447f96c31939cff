/*
 * Moves a composition from one step's result to the next and finally completes the client. A
 * result enters through Complete, which either schedules ProcessStep to call the step's handler or
 * goes to Finish. The shared counter rises with each start, finish and processing pass, which
 * tells ProcessStep whether the handler has already carried the composition on. Initialize must
 * come first, as the client pointer is used unchecked.
 */
#include "async/StepComposition.h"

#include "common/MakeShared.h"

namespace Async
{
    StepControl::SafeStepCompletionDetails::SafeStepCompletionDetails()
        : Detail::NamedOperationDescription(u"Step", Detail::kNoOperationNameIndex, 0x2E3870E85977C841ULL,
              0x2E3870E85977C846ULL, 0x2E3870E85977C84BULL, false)
    {
    }

    StepControl::StepControl()
        : m_client(nullptr),
          m_finalHandler(nullptr),
          m_counter(Common::MakeShared<std::atomic<long>>(0)),
          m_currentHandler(nullptr),
          m_owner(nullptr),
          m_holdSource(nullptr),
          m_holdJob(nullptr)
    {
    }

    void StepControl::SetHoldSource(HoldSource source, void* job)
    {
        m_holdSource = source;
        m_holdJob = job;
    }

    // The last thing done with the composition: letting go of the hold may
    // destroy it, and this control with it.
    void StepControl::CompleteClient(const Common::Error& result)
    {
        boost::shared_ptr<void> hold;
        // Moved to a local so that the hold outlasts the call to the client and is dropped on
        // return.
        hold.swap(m_jobHold);
        m_client->Complete(result);
    }

    void StepControl::Initialize(ActionHandler& client, StepHandler* finalHandler, DescriptiveEntity* owner)
    {
        m_client = &client;
        m_finalHandler = finalHandler;
        m_owner = owner;
    }

    void StepControl::FinishWithSuccess()
    {
        // Tells a ProcessStep further up the stack that the client is being completed here, so it
        // does not complete it again.
        ++*m_counter;
        CompleteClient(Common::Error());
    }

    void StepControl::Finish(const Common::Error& result)
    {
        ++*m_counter;
        // A failure passes through the final handler once before it reaches the client. An
        // ObjectMethodHandler that was not set returns it unchanged.
        if (!result.Succeeded() && m_finalHandler)
        {
            m_lastResult = result;
            m_currentHandler = m_finalHandler;
            ProcessStep();
            return;
        }
        CompleteClient(result);
    }

    void StepControl::Cancel() { m_control.Cancel(); }

    void StepControl::Complete(const Common::Error& result)
    {
        m_lastResult = result;
        // A failure that the handler does not accept skips that handler and so ends the chain.
        if (m_currentHandler && (result.IsEmpty() || result.Succeeded() || m_currentHandler->AcceptsErrors()))
            Schedule(shared_from_this());
        else
            Finish(result);
    }

    boost::shared_ptr<void> StepControl::GetKeepAlive() { return shared_from_this(); }

    void StepControl::ProcessStep()
    {
        const boost::shared_ptr<std::atomic<long>> counter = m_counter;
        const long step = ++*counter;
        StepHandler* const handler = m_currentHandler;
        // Handler and result are taken out before the call, because the handler may start a step
        // that fills both members again; clearing them afterwards would lose that step.
        m_currentHandler = nullptr;
        const Common::Error result = m_lastResult;
        m_lastResult = Common::Error();

        Common::Error handled = result;
        if (handler)
        {
            try
            {
                handled = handler->Handle(result);
            }
            catch (...)
            {
                SafeStepCompletionDetails description;
                handled = SafeOperationDescription::HandleCurrentException(description);
            }
        }
        // A handler that started a step or finished the composition moved the
        // counter; that step or finish carries on.
        if (counter->load() != step)
            return;
        // A handler can end the chain early with success by returning this code.
        if (!handled.IsEmpty() && handled.GetCode() == kStopCompositionCode)
            handled = Common::Error();
        CompleteClient(handled);
    }
}
