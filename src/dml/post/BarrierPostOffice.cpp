/*
 * Limits how much of a subscription's data reaches the subscriber at a time. Without a limit in
 * the request's options Subscribe delegates unchanged; with one it puts a StreamBarrier in
 * between, which acts as report reader, subscription holder and completion handler towards the
 * office below. What exceeds the limit is queued as copies, and later Reads empty that queue
 * before they turn to the inner subscription again, so the order is kept. One atomic slot with the
 * current handler admits a single Subscribe or Read at a time, and completing frees it.
 */
#include "dml/post/BarrierPostOffice.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"
#include "por/TypedAccess.h"
#include "por/UnitCopy.h"
#include "por/UnitRef.h"

#include <atomic>
#include <deque>

namespace Dml
{
    namespace Server
    {
        namespace
        {
            const std::uint64_t kBarrierBusyTag = 0x4A7C90E35B21D604ULL;
            const std::uint64_t kNoInnerSubscriptionTag = 0x4A7C90E35B21D619ULL;
            const std::uint64_t kZeroStreamLimitTag = 0x4A7C90E35B21D62EULL;

            typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

            // Null when the request has no limit.
            const Por::View::Unit* FindStreamLimit(const ViewSpec& specification)
            {
                const Por::Util::ViewUnitRef limit =
                    Por::Util::ViewUnitRef(specification.options.get()).FindMapValue("Dml::DataStreamLimit");
                return limit.IsValid() ? limit.Get() : nullptr;
            }

            // Stands between the subscriber and the subscription below. The
            // pending-handler slot is its only guard: one Subscribe or Read
            // at a time touches the rest.
            class StreamBarrier : public ReportReader,
                                  public Subscription,
                                  public SubscriptionReader,
                                  public Async::ActionHandler
            {
            public:
                // The barrier starts out busy: the slot already holds the Subscribe handler, so a
                // Read that arrives before Subscribe has completed is refused.
                StreamBarrier(ReportReader& reader, Por::Construction::UnitFactory& factory,
                    Async::ActionHandler& handler, std::uint32_t limit)
                    : m_reportReader(&reader),
                      m_subscriptionReader(nullptr),
                      m_factory(factory),
                      m_pending(&handler),
                      m_limit(limit),
                      m_passed(0)
                {
                }

                std::auto_ptr<Subscription>& GetInnerHolder() { return m_inner; }

                // Takes the objects of the initial report. With a limit of 2 and five objects, 1
                // and 2 go straight on and 3 to 5 are queued; the first Read then delivers 3 and 4
                // as appearances, the second delivers 5, and only the third reaches the inner
                // subscription.
                void Read(const Por::View::Unit& object) override
                {
                    if (m_reportReader && Pass())
                        m_reportReader->Read(object);
                    else
                        Hold(nullptr, &object);
                }

                // Between operations m_subscriptionReader is null, so a notification coming in
                // then is queued instead of reaching a reader whose Read is over. The null test
                // precedes Pass, which keeps such arrivals from using up the count.
                void Appeared(const Por::View::Unit& object) override
                {
                    if (m_subscriptionReader && Pass())
                        m_subscriptionReader->Appeared(object);
                    else
                        Hold(nullptr, &object);
                }

                void Changed(const Por::View::Unit& before, const Por::View::Unit& after) override
                {
                    if (m_subscriptionReader && Pass())
                        m_subscriptionReader->Changed(before, after);
                    else
                        Hold(&before, &after);
                }

                void Disappeared(const Por::View::Unit& object) override
                {
                    if (m_subscriptionReader && Pass())
                        m_subscriptionReader->Disappeared(object);
                    else
                        Hold(&object, nullptr);
                }

                boost::shared_ptr<Async::Job> Read(SubscriptionReader& reader, Async::ActionHandler& handler) override
                {
                    Async::ActionHandler* idle = nullptr;
                    if (!m_pending.compare_exchange_strong(idle, &handler))
                        return Async::CompleteWithError(handler, Async::MakeLogicError(kBarrierBusyTag));
                    m_subscriptionReader = &reader;
                    try
                    {
                        if (m_queue.empty())
                        {
                            // The queue is empty but may still own memory from an earlier burst;
                            // swapping with a fresh deque gives it back.
                            std::deque<Entry>().swap(m_queue);
                            if (!m_inner.get())
                            {
                                // An inner Subscribe that failed may have left none.
                                Complete(Async::MakeLogicError(kNoInnerSubscriptionTag));
                                return boost::shared_ptr<Async::Job>();
                            }
                            return m_inner->Read(*this, *this);
                        }
                        DeliverQueued();
                    }
                    catch (...)
                    {
                        Abandon(handler);
                        throw;
                    }
                    // Kept outside the try block: the handler may destroy the barrier, and Abandon
                    // in the catch clause would then work on a dead object.
                    Complete(Common::Error());
                    return boost::shared_ptr<Async::Job>();
                }

                // The subscriber may destroy the barrier once its handler has
                // been completed, so nothing is touched after that.
                void Complete(const Common::Error& result) override
                {
                    // Reset must come before the exchange. Once the slot is empty another Read can
                    // claim it and set its reader, which a late Reset would wipe out.
                    Reset();
                    Async::ActionHandler* const handler = m_pending.exchange(nullptr);
                    if (handler)
                        handler->Complete(result);
                }

                // Frees the slot of an operation that threw instead of completing.
                void Abandon(Async::ActionHandler& handler)
                {
                    Reset();
                    Async::ActionHandler* expected = &handler;
                    m_pending.compare_exchange_strong(expected, nullptr);
                }

            private:
                // A held-back appearance is (none, object), a disappearance
                // (object, none), a change (before, after).
                struct Entry
                {
                    // At least one of the two is set, as every caller of Hold passes a unit;
                    // DeliverQueued relies on this when it takes an entry without `after` for a
                    // disappearance.
                    SharedUnit before;
                    SharedUnit after;
                };

                // Counts one delivery if there is room. Once it has refused, it refuses until
                // Reset, so nothing can overtake an entry queued during the same operation.
                bool Pass()
                {
                    if (m_passed >= m_limit)
                        return false;
                    ++m_passed;
                    return true;
                }

                // Copies the units because the entry outlives the call that passed them. The push
                // comes last, so a copy that throws leaves the queue unchanged.
                void Hold(const Por::View::Unit* before, const Por::View::Unit* after)
                {
                    Entry entry;
                    if (before)
                        entry.before = Por::Util::CopyUnitShared(*before, m_factory);
                    if (after)
                        entry.after = Por::Util::CopyUnitShared(*after, m_factory);
                    m_queue.push_back(entry);
                }

                // Oldest first; an entry whose delivery throws is not offered again.
                void DeliverQueued()
                {
                    while (!m_queue.empty() && Pass())
                    {
                        const Entry entry = m_queue.front();
                        m_queue.pop_front();
                        if (entry.before && entry.after)
                            m_subscriptionReader->Changed(*entry.before, *entry.after);
                        else if (entry.after)
                            m_subscriptionReader->Appeared(*entry.after);
                        else
                            m_subscriptionReader->Disappeared(*entry.before);
                    }
                }

                // Ends an operation: its readers are forgotten and the next one gets the full
                // limit again. The queue stays, as its entries are still owed to the subscriber.
                void Reset()
                {
                    m_reportReader = nullptr;
                    m_subscriptionReader = nullptr;
                    m_passed = 0;
                }

                ReportReader* m_reportReader;
                SubscriptionReader* m_subscriptionReader;
                Por::Construction::UnitFactory& m_factory;
                std::atomic<Async::ActionHandler*> m_pending;
                const std::uint32_t m_limit;
                std::uint32_t m_passed;
                // Filled by the inner Subscribe through GetInnerHolder, so the barrier owns the
                // subscription below.
                std::auto_ptr<Subscription> m_inner;
                std::deque<Entry> m_queue;
            };
        }

        BarrierPostOffice::BarrierPostOffice(
            const boost::shared_ptr<PostOffice>& inner, Por::Construction::UnitFactory& factory)
            : DelegatingPostOffice(inner), m_factory(factory)
        {
        }

        boost::shared_ptr<Async::Job> BarrierPostOffice::Subscribe(const ViewSpec& specification, ReportReader& reader,
            std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler)
        {
            const Por::View::Unit* const limitUnit = FindStreamLimit(specification);
            if (!limitUnit)
                return DelegatingPostOffice::Subscribe(specification, reader, subscription, handler);
            // Read and checked before `subscription` is touched, so a bad limit leaves the
            // caller's holder as it was.
            const std::uint32_t limit = Por::Util::GetUnitValue<std::uint32_t>(*limitUnit);
            // A limit of 0 would hold everything back for good.
            if (limit == 0)
                throw MakeError(kZeroStreamLimitTag, kFailureCode, Common::Msg::DmlStreamLimitZero);
            StreamBarrier* const barrier = new StreamBarrier(reader, m_factory, handler, limit);
            // The caller owns the barrier from here on. This precedes the inner call because that
            // may complete at once, and the client must find its subscription by then.
            subscription.reset(barrier);
            try
            {
                return GetInner().Subscribe(specification, *barrier, barrier->GetInnerHolder(), *barrier);
            }
            catch (...)
            {
                // The barrier stays with the caller after a throw. Without this, the slot would
                // keep a handler that nobody completes, and every later Read would be refused as
                // busy.
                barrier->Abandon(handler);
                throw;
            }
        }
    }
}
