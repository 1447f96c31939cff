#include "dml/post/CountingPostOffice.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "async/LifeCycle.h"
#include "async/OperationDescription.h"
#include "async/HeldJob.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"
#include "dml/store/Errors.h"
#include "dml/store/ObjectIdentity.h"
#include "dml/store/QueryOptions.h"
#include "por/UnitCopy.h"
#include "por/ops/UnitDiff.h"

namespace Dml
{
    namespace
    {
        const std::uint64_t kCounterNotObtainedTag = 0x3D5E21A7C40B9E61ULL;
        const std::uint64_t kNoInnerSubscriptionTag = 0x3D5E21A7C40B9E7AULL;
        const std::uint32_t kNoCount = 0xFFFFFFFF;
        const std::int32_t kReaderFailureTraceLevel = 4;

        // Names what the subscriber's reader threw out of the count notice.
        class NotifyCountDescription : public Async::Detail::NamedOperationDescription
        {
        public:
            NotifyCountDescription()
                : Async::Detail::NamedOperationDescription(u"Changed", Async::Detail::kNoOperationNameIndex,
                      0x3D5E21A7C40B9E85ULL, 0x3D5E21A7C40B9E8AULL, 0x3D5E21A7C40B9E8FULL, true)
            {
            }
        };

        class CountingSubscription : public Subscription
        {
        public:
            CountingSubscription(std::auto_ptr<Subscription>& inner,
                std::auto_ptr<Por::Construction::Unit>& counterTemplate, const Por::View::Unit& key,
                Por::Construction::UnitFactory& factory, std::uint32_t count, bool fullObjects)
                : m_inner(inner.release()),
                  m_template(counterTemplate.release()),
                  m_key(key),
                  m_factory(factory),
                  m_reportedCount(count),
                  m_counterObject(Query::MakeCounterObject(count, *m_template, factory).release()),
                  m_currentCount(count),
                  m_fullObjects(fullObjects)
            {
            }

            boost::shared_ptr<Async::Job> Read(SubscriptionReader& reader, Async::ActionHandler& handler) override
            {
                // An inner Subscribe that failed may have left none.
                if (!m_inner)
                    return Async::CompleteWithError(handler, Async::MakeLogicError(kNoInnerSubscriptionTag));
                // The counting reader lives until the inner read has completed,
                // since a dropped inner job may still complete into it.
                Subscription& inner = *m_inner;
                return Async::HeldJob::StartThrough<CountingSubscriptionReader>(
                    handler,
                    [&](const boost::shared_ptr<CountingSubscriptionReader>& counting, Async::ActionHandler& h) {
                        return inner.Read(*counting, h);
                    },
                    *this, reader, handler);
            }

        private:
            // Counts the appearances and disappearances of one inner Read.
            class CountingSubscriptionReader : public NullSubscriptionReader, public Async::ActionHandler
            {
            public:
                CountingSubscriptionReader(
                    CountingSubscription& subscription, SubscriptionReader& reader, Async::ActionHandler& handler)
                    : m_subscription(subscription), m_reader(reader), m_handler(handler)
                {
                }

                void Appeared(const Por::View::Unit&) override { ++m_subscription.m_currentCount; }
                void Disappeared(const Por::View::Unit&) override { --m_subscription.m_currentCount; }

                // A reader that throws is traced and the read still completes:
                // the subscriber's handler must hear the result.
                void Complete(const Common::Error& result) override
                {
                    try
                    {
                        m_subscription.NotifyCount(m_reader);
                    }
                    catch (...)
                    {
                        NotifyCountDescription description;
                        const Common::Error error =
                            Async::SafeOperationDescription::HandleCurrentException(description);
                        if (!error.IsEmpty())
                            Common::TraceError(kReaderFailureTraceLevel, error);
                    }
                    m_handler.Complete(result);
                }

            private:
                CountingSubscription& m_subscription;
                SubscriptionReader& m_reader;
                Async::ActionHandler& m_handler;
            };

            // The net change since the reader last learnt of the count.
            void NotifyCount(SubscriptionReader& reader)
            {
                if (m_currentCount == m_reportedCount)
                    return;
                std::auto_ptr<Por::Construction::Unit> counterObject(
                    Query::MakeCounterObject(m_currentCount, *m_template, m_factory));
                if (m_fullObjects)
                {
                    reader.Changed(*m_counterObject, *counterObject);
                }
                else
                {
                    const std::auto_ptr<Por::Construction::Unit> diff(
                        Por::Util::MakePackedDiff(*m_counterObject, *counterObject, m_factory));
                    reader.Changed(m_key, *diff);
                }
                m_reportedCount = m_currentCount;
                m_counterObject.reset(counterObject.release());
            }

            std::unique_ptr<Subscription> m_inner;
            std::unique_ptr<Por::Construction::Unit> m_template;
            // Inside the template.
            const Por::View::Unit& m_key;
            Por::Construction::UnitFactory& m_factory;
            std::uint32_t m_reportedCount;
            std::unique_ptr<Por::Construction::Unit> m_counterObject;
            std::uint32_t m_currentCount;
            const bool m_fullObjects;
        };

        // Reads the count off the initial report and, once the inner
        // Subscribe has completed, wraps its subscription.
        class CountingReportReader : public ReportReader, public Async::ActionHandler
        {
        public:
            CountingReportReader(ReportReader& reader, std::auto_ptr<Por::Construction::Unit>& counterTemplate,
                std::auto_ptr<Subscription>& subscription, Por::Construction::UnitFactory& factory,
                Async::ActionHandler& handler, bool fullObjects)
                : m_count(kNoCount),
                  m_reader(reader),
                  m_template(counterTemplate),
                  m_key(GetKeyObject(*m_template)),
                  m_subscription(subscription),
                  m_factory(factory),
                  m_handler(handler),
                  m_fullObjects(fullObjects)
            {
            }

            void Read(const Por::View::Unit& object) override
            {
                m_count = Query::GetCounterValue(object);
                m_reader.Read(object);
            }

            void Complete(const Common::Error& result) override
            {
                Common::Error outcome = result;
                if (m_count != kNoCount)
                {
                    std::auto_ptr<Subscription> inner(m_subscription);
                    m_subscription.reset(
                        new CountingSubscription(inner, m_template, m_key, m_factory, m_count, m_fullObjects));
                }
                else
                {
                    outcome = MakeError(kCounterNotObtainedTag, kFailureCode, Common::Msg::DmlCounterNotObtained);
                }
                // The caller may let this reader go while it is completed.
                Async::ActionHandler& handler = m_handler;
                handler.Complete(outcome);
            }

        private:
            std::uint32_t m_count;
            ReportReader& m_reader;
            std::auto_ptr<Por::Construction::Unit> m_template;
            // Found when the request arrives, so that a template without key
            // object is refused before anything is subscribed.
            const Por::View::Unit& m_key;
            std::auto_ptr<Subscription>& m_subscription;
            Por::Construction::UnitFactory& m_factory;
            Async::ActionHandler& m_handler;
            const bool m_fullObjects;
        };
    }

    void NullSubscriptionReader::Appeared(const Por::View::Unit&) {}

    void NullSubscriptionReader::Changed(const Por::View::Unit&, const Por::View::Unit&) {}

    void NullSubscriptionReader::Disappeared(const Por::View::Unit&) {}

    namespace Server
    {
        DelegatingPostOffice::DelegatingPostOffice(const boost::shared_ptr<PostOffice>& inner)
            : m_share(inner), m_inner(*inner)
        {
        }

        DelegatingPostOffice::~DelegatingPostOffice() {}

        boost::shared_ptr<Async::Job> DelegatingPostOffice::Subscribe(const ViewSpec& specification,
            ReportReader& reader, std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler)
        {
            return m_inner.Subscribe(specification, reader, subscription, handler);
        }

        boost::shared_ptr<Async::Job> DelegatingPostOffice::Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler)
        {
            return m_inner.Report(specification, reader, handler);
        }

        CountingPostOffice::CountingPostOffice(
            std::auto_ptr<PostOffice>& inner, Por::Construction::UnitFactory& factory)
            : DelegatingPostOffice(boost::shared_ptr<PostOffice>(inner.release())), m_factory(factory)
        {
        }

        boost::shared_ptr<Async::Job> CountingPostOffice::Subscribe(const ViewSpec& specification, ReportReader& reader,
            std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler)
        {
            if (!specification.options || !Query::FindCounter(*specification.options))
                return DelegatingPostOffice::Subscribe(specification, reader, subscription, handler);
            const bool fullObjects = Query::GetFullObjectNotifications(*specification.options);
            std::auto_ptr<Por::Construction::Unit> counterTemplate(
                Por::Util::CopyUnit(Query::GetCounterObjectTemplate(*specification.options), m_factory));
            const boost::shared_ptr<CountingReportReader> counting = Common::MakeShared<CountingReportReader>(
                reader, counterTemplate, subscription, m_factory, handler, fullObjects);
            const boost::shared_ptr<Async::Job> job =
                GetInner().Subscribe(specification, *counting, subscription, *counting);
            return Async::Detail::MakeLifeCycleJob(job, counting);
        }
    }
}
