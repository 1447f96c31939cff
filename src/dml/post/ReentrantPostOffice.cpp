#include "dml/post/ReentrantPostOffice.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/HeldJob.h"
#include "dml/store/Errors.h"
#include "dml/store/QueryOptions.h"

namespace Dml
{
    namespace
    {
        const std::uint64_t kSubscribeConsumerFailedTag = 0x7E4B19D2A05C3311ULL;
        const std::uint64_t kRegisterRefusedTag = 0x7E4B19D2A05C3326ULL;
        const std::uint64_t kUpdateRefusedTag = 0x7E4B19D2A05C3338ULL;
        const std::uint64_t kUnregisterRefusedTag = 0x7E4B19D2A05C334AULL;

        typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

        // Without an asynchronizer there is no host context to run in: the
        // option is ignored, as in a stack without this layer.
        bool IsReentrant(const ViewSpec& specification, const Async::HostAsynchronizer* asynchronizer)
        {
            return specification.options && Query::GetReentrantNotifications(*specification.options) && asynchronizer;
        }

        // Runs the client's synchronous call; its Common::Error is the
        // call's failure, other exceptions pass.
        template <class F>
        boost::shared_ptr<Async::Job> CallClient(const F& call, Async::ActionHandler& handler)
        {
            try
            {
                call();
            }
            catch (const Common::Error& error)
            {
                return Async::CompleteWithError(handler, error);
            }
            return Async::CompleteWithSuccess(handler);
        }

        // The inner reader's operation with the copies, for the host to run.
        struct InnerReportCall
        {
            boost::shared_ptr<AsyncReportReader> inner;
            SharedUnit object;

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) const
            {
                return inner->Read(object, handler);
            }
        };

        struct InnerNotificationCall
        {
            typedef boost::shared_ptr<Async::Job> (AsyncSubscriptionReader::*Single)(
                const SharedUnit&, Async::ActionHandler&);

            boost::shared_ptr<AsyncSubscriptionReader> inner;
            // Null for Changed.
            Single single;
            SharedUnit first;
            SharedUnit second;

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) const
            {
                if (!single)
                    return inner->Changed(first, second, handler);
                return ((*inner).*single)(first, handler);
            }
        };

        // An action the host leaves in the pointer is deleted here.
        template <class F>
        boost::shared_ptr<Async::Job> ExecuteInHost(
            Async::HostAsynchronizer& asynchronizer, const F& call, Async::ActionHandler& handler)
        {
            std::auto_ptr<Async::Action> action(new Async::Detail::ActionAdaptor<F>(call));
            return asynchronizer.Execute(action, handler);
        }
    }

    ReentrantPostOffice::ReentrantPostOffice(std::auto_ptr<PostOffice>& inner, Por::Construction::UnitFactory& factory,
        Async::HostAsynchronizer* asynchronizer)
        : m_inner(inner), m_factory(factory), m_asynchronizer(asynchronizer)
    {
    }

    ReentrantPostOffice::~ReentrantPostOffice() {}

    boost::shared_ptr<Async::Job> ReentrantPostOffice::Report(
        const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler)
    {
        if (!IsReentrant(specification, m_asynchronizer))
            return m_inner->Report(specification, reader, handler);
        // The chain is made inside the start, so that memory running out
        // reaches the handler.
        return Async::HeldJob::Start<boost::shared_ptr<AsyncReportReader>>(
            handler, [&](const boost::shared_ptr<boost::shared_ptr<AsyncReportReader>>& chain, Async::ActionHandler& h) {
                *chain = ReentrantPostOfficeImpl::MakeAsyncReportReader(reader, *m_asynchronizer);
                std::auto_ptr<Async::ActionReader> actions(new AsyncReport(specification, **chain, *m_inner, m_factory));
                return Async::AsynchronizerImpl::Execute(actions, h);
            });
    }

    boost::shared_ptr<Async::Job> ReentrantPostOffice::Subscribe(const ViewSpec& specification, ReportReader& reader,
        std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler)
    {
        if (!IsReentrant(specification, m_asynchronizer))
            return m_inner->Subscribe(specification, reader, subscription, handler);
        return Async::HeldJob::Start<boost::shared_ptr<AsyncReportReader>>(
            handler, [&](const boost::shared_ptr<boost::shared_ptr<AsyncReportReader>>& chain, Async::ActionHandler& h) {
                *chain = ReentrantPostOfficeImpl::MakeAsyncReportReader(reader, *m_asynchronizer);
                std::auto_ptr<Async::ActionReader> actions(new ReentrantPostOfficeImpl::SubscriptionActionReader(
                    specification, **chain, subscription, *m_inner, m_factory, *m_asynchronizer));
                return Async::AsynchronizerImpl::Execute(actions, h);
            });
    }

    namespace ReentrantPostOfficeImpl
    {
        ReportReaderAsynchronizer::ReportReaderAsynchronizer(ReportReader& reader) : m_reader(reader) {}

        boost::shared_ptr<Async::Job> ReportReaderAsynchronizer::Read(
            const SharedUnit& object, Async::ActionHandler& handler)
        {
            ReportReader& reader = m_reader;
            return CallClient([&] { reader.Read(*object); }, handler);
        }

        SubscriptionReaderAsynchronizer::SubscriptionReaderAsynchronizer(SubscriptionReader& reader) : m_reader(reader)
        {
        }

        boost::shared_ptr<Async::Job> SubscriptionReaderAsynchronizer::Appeared(
            const SharedUnit& object, Async::ActionHandler& handler)
        {
            SubscriptionReader& reader = m_reader;
            return CallClient([&] { reader.Appeared(*object); }, handler);
        }

        boost::shared_ptr<Async::Job> SubscriptionReaderAsynchronizer::Changed(
            const SharedUnit& before, const SharedUnit& after, Async::ActionHandler& handler)
        {
            SubscriptionReader& reader = m_reader;
            return CallClient([&] { reader.Changed(*before, *after); }, handler);
        }

        boost::shared_ptr<Async::Job> SubscriptionReaderAsynchronizer::Disappeared(
            const SharedUnit& object, Async::ActionHandler& handler)
        {
            SubscriptionReader& reader = m_reader;
            return CallClient([&] { reader.Disappeared(*object); }, handler);
        }

        InThreadReportReader::InThreadReportReader(
            const boost::shared_ptr<AsyncReportReader>& inner, Async::HostAsynchronizer& asynchronizer)
            : m_inner(inner), m_asynchronizer(asynchronizer)
        {
        }

        boost::shared_ptr<Async::Job> InThreadReportReader::Read(
            const SharedUnit& object, Async::ActionHandler& handler)
        {
            const InnerReportCall call = {m_inner, object};
            return ExecuteInHost(m_asynchronizer, call, handler);
        }

        InThreadSubscriptionReader::InThreadSubscriptionReader(
            const boost::shared_ptr<AsyncSubscriptionReader>& inner, Async::HostAsynchronizer& asynchronizer)
            : m_inner(inner), m_asynchronizer(asynchronizer)
        {
        }

        boost::shared_ptr<Async::Job> InThreadSubscriptionReader::Appeared(
            const SharedUnit& object, Async::ActionHandler& handler)
        {
            const InnerNotificationCall call = {m_inner, &AsyncSubscriptionReader::Appeared, object, SharedUnit()};
            return ExecuteInHost(m_asynchronizer, call, handler);
        }

        boost::shared_ptr<Async::Job> InThreadSubscriptionReader::Changed(
            const SharedUnit& before, const SharedUnit& after, Async::ActionHandler& handler)
        {
            const InnerNotificationCall call = {m_inner, nullptr, before, after};
            return ExecuteInHost(m_asynchronizer, call, handler);
        }

        boost::shared_ptr<Async::Job> InThreadSubscriptionReader::Disappeared(
            const SharedUnit& object, Async::ActionHandler& handler)
        {
            const InnerNotificationCall call = {m_inner, &AsyncSubscriptionReader::Disappeared, object, SharedUnit()};
            return ExecuteInHost(m_asynchronizer, call, handler);
        }

        boost::shared_ptr<AsyncReportReader> MakeAsyncReportReader(
            ReportReader& reader, Async::HostAsynchronizer& asynchronizer)
        {
            const boost::shared_ptr<AsyncReportReader> inner(new ReportReaderAsynchronizer(reader));
            return boost::shared_ptr<AsyncReportReader>(new InThreadReportReader(inner, asynchronizer));
        }

        boost::shared_ptr<AsyncSubscriptionReader> MakeAsyncSubscriptionReader(
            SubscriptionReader& reader, Async::HostAsynchronizer& asynchronizer)
        {
            const boost::shared_ptr<AsyncSubscriptionReader> inner(new SubscriptionReaderAsynchronizer(reader));
            return boost::shared_ptr<AsyncSubscriptionReader>(new InThreadSubscriptionReader(inner, asynchronizer));
        }

        SubscriptionAsynchronizer::SubscriptionAsynchronizer(std::auto_ptr<Subscription>& inner,
            Por::Construction::UnitFactory& factory, Async::HostAsynchronizer& asynchronizer)
            : m_subscription(inner, factory), m_asynchronizer(asynchronizer)
        {
        }

        boost::shared_ptr<Async::Job> SubscriptionAsynchronizer::Read(
            SubscriptionReader& reader, Async::ActionHandler& handler)
        {
            return Async::HeldJob::Start<boost::shared_ptr<AsyncSubscriptionReader>>(handler,
                [&](const boost::shared_ptr<boost::shared_ptr<AsyncSubscriptionReader>>& chain, Async::ActionHandler& h) {
                    *chain = MakeAsyncSubscriptionReader(reader, m_asynchronizer);
                    return m_subscription.Read(**chain, h);
                });
        }

        SubscriptionActionReader::SubscriptionActionReader(const ViewSpec& specification, AsyncReportReader& reader,
            std::auto_ptr<Subscription>& subscription, PostOffice& inner, Por::Construction::UnitFactory& factory,
            Async::HostAsynchronizer& asynchronizer)
            : m_specification(specification),
              m_reader(reader),
              m_subscription(subscription),
              m_inner(inner),
              m_factory(factory),
              m_asynchronizer(asynchronizer),
              m_consumer(nullptr),
              m_done(nullptr)
        {
        }

        boost::shared_ptr<Async::Job> SubscriptionActionReader::Read(
            Async::ActionConsumer& consumer, Async::ActionHandler& done)
        {
            m_consumer = &consumer;
            m_done = &done;
            return m_inner.Subscribe(m_specification, *this, m_subscription, *this);
        }

        void SubscriptionActionReader::Read(const Por::View::Unit& object)
        {
            AsyncReportImpl::HandOver(*m_consumer, m_reader, object, m_factory, m_consumerError);
        }

        void SubscriptionActionReader::Complete(const Common::Error& result)
        {
            Common::Error outcome = result;
            if (!m_consumerError.Succeeded())
                outcome = MakeActionConsumerFailedError(kSubscribeConsumerFailedTag, m_consumerError);
            // Without a subscription from the inner office the holder stays
            // empty: a wrapper over nothing could not be read.
            if (m_subscription.get())
            {
                std::auto_ptr<Subscription> inner(m_subscription);
                m_subscription.reset(new SubscriptionAsynchronizer(inner, m_factory, m_asynchronizer));
            }
            m_done->Complete(outcome);
        }
    }

    boost::shared_ptr<Async::Job> InvalidObjectRegistry::Register(const Por::View::Unit&, Async::ActionHandler& handler)
    {
        return Async::CompleteWithError(handler, MakeOperationNotSupportedError(kRegisterRefusedTag));
    }

    boost::shared_ptr<Async::Job> InvalidObjectRegistry::Update(
        const Por::View::Unit&, const Por::View::Unit&, Async::ActionHandler& handler)
    {
        return Async::CompleteWithError(handler, MakeOperationNotSupportedError(kUpdateRefusedTag));
    }

    boost::shared_ptr<Async::Job> InvalidObjectRegistry::Unregister(
        const Por::View::Unit&, Async::ActionHandler& handler)
    {
        return Async::CompleteWithError(handler, MakeOperationNotSupportedError(kUnregisterRefusedTag));
    }
}
