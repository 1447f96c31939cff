/*
 * Carries one message to the triggers of a collection and reports a single asynchronous result.
 * The consumer starts a walking job, which passes itself to the collection as the visitor; for a
 * visited trigger it makes a second job that filters the message by the trigger's pattern and
 * hands what is left to a dispatcher. The dispatcher picks the trigger's operation from the
 * remaining images. The trigger's result passes through a handler that names the trigger on
 * failure and then reaches the walk. Collection, context and triggers are not owned and must
 * outlive the jobs.
 */
#include "dml/triggers/TriggerActivation.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/DelegatingActionHandler.h"
#include "async/Errors.h"
#include "async/JobControl.h"
#include "common/ErrorParameters.h"
#include "common/MakeShared.h"
#include "common/Trace.h"
#include "dml/store/Errors.h"

namespace Dml
{
    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kActivatingJobTag = 0x4C07D2B6A3E15902ULL;
        const std::uint64_t kVisitingJobTag = 0x4C07D2B6A3E1591DULL;
        const std::uint64_t kNoImageTag = 0x4C07D2B6A3E15938ULL;
    }

    // Calls the trigger's operation that the images left by the filter ask for.
    class DispatchingConsumer : public AsyncConsumer
    {
    public:
        DispatchingConsumer(Trigger& trigger, TriggerContext& context) : m_trigger(trigger), m_context(context) {}

        boost::shared_ptr<Async::Job> Consume(const Message& message, Async::ActionHandler& handler) override
        {
            // Both images have to be tested together first, since an update would also pass either
            // test below. The choice is made from the trigger's point of view: if the old state
            // fits its pattern and the new one does not, only the before image is left and the
            // trigger sees a deletion.
            if (message.before && message.after)
                return m_trigger.OnObjectUpdated(*message.before, *message.after, m_context, handler);
            if (message.after)
                return m_trigger.OnObjectCreated(*message.after, m_context, handler);
            if (message.before)
                return m_trigger.OnObjectDeleted(*message.before, m_context, handler);
            // With neither image there is no operation to call, yet the handler must still be
            // completed, so it gets an error.
            return Async::CompleteWithError(
                handler, Common::MakeTraceLevelError(kNoImageTag, kFailureCode, nullptr, Common::kTraceDebug));
        }

    private:
        Trigger& m_trigger;
        TriggerContext& m_context;
    };

    namespace
    {
        struct TriggerErrorDecoration
        {
            const Trigger* trigger;

            Common::Error operator()(const Common::Error& result) const
            {
                // Runs when the trigger's call has completed and asks the trigger for its
                // description on failure, so the trigger must still exist then.
                return DecorateTriggerError(result, *trigger);
            }
        };
    }

    // One registered trigger for one message: the filter, then the trigger.
    // Its control describes no failure of its own, so that the walk gets the
    // trigger's error with only the trigger named above it.
    class TriggerVisitingJob : public Async::BaseJob
    {
    public:
        TriggerVisitingJob(
            ObjectPattern& pattern, Trigger& trigger, TriggerContext& context, Async::ActionHandler& walk)
            : m_dispatcher(trigger, context),
              m_filter(pattern, m_dispatcher),
              m_resultHandler(TriggerErrorDecoration{&trigger}, walk)
        {
        }

        Async::EntityDescription Describe() const override
        {
            return Async::EntityDescription(kVisitingJobTag, u"DML trigger activator filtering job.");
        }

        void Cancel() override { m_control.Cancel(); }

        // The message must outlive the job's completion.
        void Start(const Message& message)
        {
            AsyncFilter& filter = m_filter;
            auto consume = [&filter, &message](
                               Async::ActionHandler& handler) { return filter.Consume(message, handler); };
            // The lambda and its adaptor are locals, so this relies on Perform calling the action
            // before it returns. The message is captured by reference and is needed longer, until
            // the trigger has completed.
            Async::ActionRefAdaptor<decltype(consume)> action(consume);
            m_control.Perform(action, m_resultHandler, nullptr);
        }

    private:
        Async::JobControl m_control;
        // Must stay declared before the filter: members are constructed in declaration order, and
        // the filter is built on the dispatcher.
        DispatchingConsumer m_dispatcher;
        AsyncFilter m_filter;
        Async::Detail::ResultProcessingHandler<TriggerErrorDecoration> m_resultHandler;
    };

    // One message walked through the collection.
    class TriggerActivatingJob : public Async::BaseJob, public TriggerVisitor
    {
    public:
        TriggerActivatingJob(const Message& message, TriggerContext& context) : m_message(message), m_context(context)
        {
        }

        Async::EntityDescription Describe() const override
        {
            return Async::EntityDescription(kActivatingJobTag, u"DML trigger activator triggers enumerating job.");
        }

        void Cancel() override { m_control.Cancel(); }

        void Start(TriggerCollection& collection, Async::ActionHandler& client)
        {
            TriggerVisitor& visitor = *this;
            auto walk = [&collection, &visitor](
                            Async::ActionHandler& handler) { return collection.Visit(visitor, handler); };
            Async::ActionRefAdaptor<decltype(walk)> action(walk);
            // The null owner keeps this job's own description out of the error. A trigger's error
            // E is wrapped once, as D with E beneath it, and this job puts nothing above D.
            m_control.Perform(action, client, nullptr);
        }

        boost::shared_ptr<Async::Job> Visit(
            ObjectPattern& pattern, Trigger& trigger, Async::ActionHandler& handler) override
        {
            // The visit keeps it until the trigger's call has completed.
            const boost::shared_ptr<TriggerVisitingJob> job =
                Common::MakeShared<TriggerVisitingJob>(pattern, trigger, m_context, handler);
            // Passing the member rather than a temporary meets Start's rule on the message's
            // lifetime, as long as this job is kept until the walk ends.
            job->Start(m_message);
            return job;
        }

    private:
        // Its own copy: later visits run after Consume has returned.
        const Message m_message;
        TriggerContext& m_context;
        Async::JobControl m_control;
    };

    TriggerActivatingConsumer::TriggerActivatingConsumer(TriggerCollection& collection, TriggerContext& context)
        : m_collection(collection), m_context(context)
    {
    }

    boost::shared_ptr<Async::Job> TriggerActivatingConsumer::Consume(
        const Message& message, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<TriggerActivatingJob> job =
            Common::MakeShared<TriggerActivatingJob>(message, m_context);
        // Triggers that complete inside their calls can bring the handler's call forward to before
        // Consume returns, so the caller must not count on having the job by then.
        job->Start(m_collection, handler);
        return job;
    }

    Common::Error DecorateTriggerError(const Common::Error& error, const Trigger& trigger)
    {
        // The result handler calls this for successes too, so the check has to come before the
        // description and the trace.
        if (error.Succeeded())
            return error;
        Common::Error decorated = Async::CreateDescriptionError(trigger.Describe());
        decorated.SetSubError(error);
        Common::TraceError(Common::kTraceError, decorated);
        return decorated;
    }
}
