/*
 * Turns the objects that a post office or a subscription delivers by callback into actions, one
 * per delivery with copies of its own, and hands them to a consumer. AsyncReport and
 * SubscriptionActionReader work alike: Read remembers the consumer and the final handler, then
 * starts the source with the object itself as both reader and handler. The callbacks copy and hand
 * over; the first consumer error stops further hand-overs and replaces the source's result in
 * Complete. ReportSynchronously goes the other way and blocks the calling thread until a report
 * has ended.
 */
#include "dml/post/AsyncAdaptors.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/JobControl.h"
#include "async/WaitingHandler.h"
#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"
#include "por/UnitCopy.h"

namespace Dml
{
    namespace
    {
        const std::uint64_t kReportConsumerFailedTag = 0x2D61A4C8E3B70105ULL;
        const std::uint64_t kSubscriptionConsumerFailedTag = 0x2D61A4C8E3B70112ULL;
        const std::uint64_t kDeskSubscribeTag = 0x2D61A4C8E3B70127ULL;
        const std::uint64_t kDeskReportTag = 0x2D61A4C8E3B70131ULL;
        const std::uint64_t kUnproperUseTag = 0x2D61A4C8E3B70146ULL;

        typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

        // An action may run after the delivering callback has returned, when the referenced object
        // may be gone, hence the copy.
        SharedUnit CopyShared(const Por::View::Unit& object, Por::Construction::UnitFactory& factory)
        {
            return Por::Util::CopyUnitShared(object, factory);
        }

        // The actions hold their copies until they are destroyed.
        struct ReportCall
        {
            AsyncReportReader* reader;
            SharedUnit object;

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) const
            {
                return reader->Read(object, handler);
            }
        };

        // Serves all three notifications. Appeared and Disappeared share a signature and are
        // chosen by `single`, with `second` left empty; a null `single` stands for Changed, which
        // needs both units.
        struct NotificationCall
        {
            typedef boost::shared_ptr<Async::Job> (AsyncSubscriptionReader::*Single)(
                const SharedUnit&, Async::ActionHandler&);

            AsyncSubscriptionReader* reader;
            Single single;
            SharedUnit first;
            SharedUnit second;

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) const
            {
                if (!single)
                    return reader->Changed(first, second, handler);
                // The pointer names a virtual method, so the reader's override runs.
                return (reader->*single)(first, handler);
            }
        };

        template <class F>
        std::auto_ptr<Async::Action> MakeAction(const F& call)
        {
            return std::auto_ptr<Async::Action>(new Async::Detail::ActionAdaptor<F>(call));
        }

        // The consumer's result is kept; it only ever moves to an error.
        void Hand(Async::ActionConsumer& consumer, std::auto_ptr<Async::Action> action, Common::Error& consumerError)
        {
            // Overwrites the earlier value, so the callers test consumerError first; otherwise a
            // later success would hide a refusal.
            consumerError = consumer.Consume(action);
        }

        // The consumer's error outranks the source's result, even a failed one, which is then
        // dropped. If the second of five objects is refused and the source ends well, the caller
        // still gets the consumer-failed error with the refusal inside.
        Common::Error Outcome(const Common::Error& result, const Common::Error& consumerError, std::uint64_t tag)
        {
            if (!consumerError.Succeeded())
                return MakeActionConsumerFailedError(tag, consumerError);
            return result;
        }
    }

    AsyncReportReader::~AsyncReportReader() {}

    AsyncSubscriptionReader::~AsyncSubscriptionReader() {}

    Common::Error MakeActionConsumerFailedError(std::uint64_t lineTag, const Common::Error& refusal)
    {
        Common::Error error = MakeError(lineTag, kFailureCode, Common::Msg::DmlAsyncActionConsumerFailed);
        error.SetSubError(refusal);
        return error;
    }

    AsyncReport::AsyncReport(const ViewSpec& specification, AsyncReportReader& reader, PostOffice& office,
        Por::Construction::UnitFactory& factory)
        : m_specification(specification),
          m_reader(reader),
          m_office(office),
          m_factory(factory),
          m_consumer(nullptr),
          m_done(nullptr)
    {
    }

    AsyncReport::~AsyncReport() {}

    // Starts the reading; the other Read overload receives its objects. m_consumerError is not
    // reset here, so an instance that met a refusal would drop everything in a second reading.
    boost::shared_ptr<Async::Job> AsyncReport::Read(Async::ActionConsumer& consumer, Async::ActionHandler& done)
    {
        // Both pointers are set before Report because the office may deliver or complete before
        // that call returns, as an InformationDeskAdaptor without a desk does. The callbacks
        // dereference them untested.
        m_consumer = &consumer;
        m_done = &done;
        return m_office.Report(m_specification, *this, *this);
    }

    namespace AsyncReportImpl
    {
        void HandOver(Async::ActionConsumer& consumer, AsyncReportReader& reader, const Por::View::Unit& object,
            Por::Construction::UnitFactory& factory, Common::Error& consumerError)
        {
            // A refusal does not stop the source, which may go on delivering; testing first also
            // saves the copy.
            if (!consumerError.Succeeded())
                return;
            const ReportCall call = {&reader, CopyShared(object, factory)};
            Hand(consumer, MakeAction(call), consumerError);
        }
    }

    void AsyncReport::Read(const Por::View::Unit& object)
    {
        AsyncReportImpl::HandOver(*m_consumer, m_reader, object, m_factory, m_consumerError);
    }

    void AsyncReport::Complete(const Common::Error& result)
    {
        m_done->Complete(Outcome(result, m_consumerError, kReportConsumerFailedTag));
    }

    // Initialising from the auto_ptr reference moves ownership here and leaves the caller's
    // pointer null.
    AsyncSubscription::AsyncSubscription(
        std::auto_ptr<Subscription>& subscription, Por::Construction::UnitFactory& factory)
        : m_subscription(subscription), m_factory(factory)
    {
    }

    AsyncSubscription::~AsyncSubscription() {}

    boost::shared_ptr<Async::Job> AsyncSubscription::Read(
        AsyncSubscriptionReader& reader, Async::ActionHandler& handler)
    {
        // Each reading gets its own action reader, so a refusal in one does not carry over to the
        // next. It refers to the subscription without owning it, so this object must outlive the
        // reading.
        std::auto_ptr<Async::ActionReader> actions(
            new AsyncSubscriptionImpl::SubscriptionActionReader(*m_subscription, m_factory, reader));
        return Async::AsynchronizerImpl::Execute(actions, handler);
    }

    namespace AsyncSubscriptionImpl
    {
        SubscriptionActionReader::SubscriptionActionReader(
            Subscription& subscription, Por::Construction::UnitFactory& factory, AsyncSubscriptionReader& reader)
            : m_subscription(subscription), m_factory(factory), m_reader(reader), m_consumer(nullptr), m_done(nullptr)
        {
        }

        SubscriptionActionReader::~SubscriptionActionReader() {}

        boost::shared_ptr<Async::Job> SubscriptionActionReader::Read(
            Async::ActionConsumer& consumer, Async::ActionHandler& done)
        {
            m_consumer = &consumer;
            m_done = &done;
            return m_subscription.Read(*this, *this);
        }

        void SubscriptionActionReader::Consume(std::auto_ptr<Async::Action> action)
        {
            // m_consumerError is not tested here; the three notifications do so before they copy
            // anything.
            Hand(*m_consumer, action, m_consumerError);
        }

        void SubscriptionActionReader::Appeared(const Por::View::Unit& object)
        {
            if (!m_consumerError.Succeeded())
                return;
            const NotificationCall call = {
                &m_reader, &AsyncSubscriptionReader::Appeared, CopyShared(object, m_factory), SharedUnit()};
            Consume(MakeAction(call));
        }

        void SubscriptionActionReader::Changed(const Por::View::Unit& before, const Por::View::Unit& after)
        {
            if (!m_consumerError.Succeeded())
                return;
            const NotificationCall call = {
                &m_reader, nullptr, CopyShared(before, m_factory), CopyShared(after, m_factory)};
            Consume(MakeAction(call));
        }

        void SubscriptionActionReader::Disappeared(const Por::View::Unit& object)
        {
            if (!m_consumerError.Succeeded())
                return;
            const NotificationCall call = {
                &m_reader, &AsyncSubscriptionReader::Disappeared, CopyShared(object, m_factory), SharedUnit()};
            Consume(MakeAction(call));
        }

        void SubscriptionActionReader::Complete(const Common::Error& result)
        {
            m_done->Complete(Outcome(result, m_consumerError, kSubscriptionConsumerFailedTag));
        }
    }

    InformationDeskAdaptor::InformationDeskAdaptor(InformationDesk* desk) : m_desk(desk) {}

    // The subscription argument is left untouched; the error given to the handler is the only
    // answer.
    boost::shared_ptr<Async::Job> InformationDeskAdaptor::Subscribe(
        const ViewSpec&, ReportReader&, std::auto_ptr<Subscription>&, Async::ActionHandler& handler)
    {
        return Async::CompleteWithError(handler, Common::Error(kDeskSubscribeTag, kFailureCode));
    }

    boost::shared_ptr<Async::Job> InformationDeskAdaptor::Report(
        const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler)
    {
        if (!m_desk)
            return Async::CompleteWithError(handler, Common::Error(kDeskReportTag, kFailureCode));
        return m_desk->Report(specification, reader, handler);
    }

    // A null office is accepted here and rejected only by ReportSynchronously. m_deskOffice is not
    // listed and so gets its default null desk: a report through it completes with that adaptor's
    // error.
    DataEnvironment::DataEnvironment(
        PostOffice* office, ObjectRegistry* registry, Por::Construction::UnitFactory& factory)
        : m_office(office), m_registry(registry), m_factory(&factory)
    {
    }

    SingleObjectReader::SingleObjectReader(Por::Construction::UnitFactory& factory) : m_factory(factory) {}

    // Later objects are ignored without an error, so the caller cannot tell one match from
    // several.
    void SingleObjectReader::Read(const Por::View::Unit& object)
    {
        if (!m_object.get())
            m_object = Por::Util::CopyUnit(object, m_factory);
    }

    // Returning the auto_ptr member moves it out: m_object is null afterwards, and a further Read
    // would keep a new object.
    std::auto_ptr<Por::Construction::Unit> SingleObjectReader::TakeObject() { return m_object; }

    namespace
    {
        // Holds only references, unlike the calls above; this works because ReportSynchronously
        // keeps all three valid while it waits.
        struct SynchronousReportCall
        {
            PostOffice& office;
            const ViewSpec& specification;
            ReportReader& reader;

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler)
            {
                return office.Report(specification, reader, handler);
            }
        };
    }

    // Must not run on a thread that the report needs in order to complete, since that thread is
    // blocked here. With a new SingleObjectReader, a normal return and an empty TakeObject mean
    // that nothing was reported.
    void ReportSynchronously(const DataEnvironment& environment, const ViewSpec& specification, ReportReader& reader)
    {
        PostOffice* const office = environment.GetPostOffice();
        if (!office)
            throw MakeError(kUnproperUseTag, kUnproperUseCode, Common::Msg::DmlUnproperUse);
        SynchronousReportCall call = {*office, specification, reader};
        Async::ActionRefAdaptor<SynchronousReportCall> action(call);
        Async::WaitingHandler waiting;
        // Declared last of these helpers and so destroyed first, while the handler, the action and
        // the call still exist.
        Async::JobControl control;
        control.Perform(action, waiting, nullptr);
        const Common::Error result = waiting.Wait(0);
        // Objects delivered before the failure stay with the reader; nothing is rolled back here.
        if (!result.Succeeded())
            throw result;
    }
}
