/*
 * Starts registry writes as jobs over private copies of the caller's units. Register, Update and
 * Unregister fill a RegistryOperationData, wrap the registry call in a lambda and pass both to
 * Start, which chooses the watch or the tracer as completion handler. The watch counts writes and
 * decisions in and out under its lock, and the count reaching zero releases the thread in Await. A
 * per-thread chain of running decisions tells Start whether a write belongs to a decision.
 * WatchWrites must come before AwaitWatchedWrites, on the same thread.
 */
#include "updates/ObjectWriter.h"

#include "async/ActionAdaptor.h"
#include "async/Errors.h"
#include "async/JobControl.h"
#include "async/WaitingHandler.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"
#include "por/UnitCopy.h"

#include <atomic>
#include <utility>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const std::uint64_t kWriterDescriptionTag = 0x3C1F0B7E52D40A11ULL;

            typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

            // Shared ownership lets the job's record hold the very unit that the registry call
            // refers to, after the caller's data is gone.
            SharedUnit Copy(const Por::View::Unit& unit, Por::Construction::UnitFactory& factory)
            {
                return SharedUnit(Por::Util::CopyUnit(unit, factory).release());
            }

            void TraceFailure(const Common::Error& result)
            {
                // Told to nobody but a watch that awaits the write.
                if (!result.Succeeded())
                    Common::TraceError(Common::kTraceWarning, result);
            }

            struct ShutdownCall
            {
                ObjectWriter::Registry& jobs;

                boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler)
                {
                    return jobs.Shutdown(handler, false);
                }
            };
        }

        Async::EntityDescription ObjectWriter::ObjectWriterDescription::Describe() const
        {
            return Async::MakeCatalogueDescription(kWriterDescriptionTag, Common::Msg::PvkObjectWriter);
        }

        void ObjectWriter::Tracer::Complete(const Common::Error& result, RegistryOperationData&)
        {
            TraceFailure(result);
        }

        namespace
        {
            // The decisions running on this thread, innermost first.
            struct RunningDecision
            {
                const ObjectWriter* writer;
                bool watched;
                RunningDecision* outer;
            };

            // Points into the stack frames of Decision::Run on this thread; null while none is
            // running.
            thread_local RunningDecision* t_running = nullptr;

            // Decisions of different writers may nest, so entries of other writers are skipped. If
            // a decision of writer A runs one of writer B, a write to A started inside still finds
            // A's entry.
            const RunningDecision* RunningFor(const ObjectWriter& writer)
            {
                for (const RunningDecision* running = t_running; running; running = running->outer)
                {
                    if (running->writer == &writer)
                        return running;
                }
                return nullptr;
            }
        }

        // Shared by the copies of one decision; a decision dropped unrun
        // counts out, since only a queue that threw at its caller drops one.
        class ObjectWriter::Decision::Watched : private Common::NonCopyable
        {
        public:
            // Starts out settled, so that an object destroyed before Arm does not count out;
            // Decide does that itself when creation fails.
            explicit Watched(Watch& watch) : m_watch(watch), m_settled(true) {}
            ~Watched()
            {
                if (Take())
                    m_watch.CountOut();
            }

            // Called once the count is held by this object: from here on either a run or the
            // destructor gives it back.
            void Arm(bool counted) { m_settled.store(!counted); }
            // True for the one run that settles the decision.
            bool Take() { return !m_settled.exchange(true); }
            Watch& GetWatch() { return m_watch; }

        private:
            Watch& m_watch;
            std::atomic<bool> m_settled;
        };

        ObjectWriter::Decision::Decision(ObjectWriter& writer, const boost::shared_ptr<Watched>& watched)
            : m_writer(&writer), m_watched(watched)
        {
        }

        // The first run takes the decision and with it the duty to count out. A further run
        // through a copy would find it settled and go unwatched, so its exceptions would pass to
        // the caller.
        void ObjectWriter::Decision::Run(const std::function<void()>& start) const
        {
            const bool watched = m_watched && m_watched->Take();
            RunningDecision running = {m_writer, watched, t_running};
            // Unlinks the entry on every way out, including an exception from an unwatched start;
            // otherwise t_running would point into a dead frame.
            struct Scope
            {
                RunningDecision& running;
                ~Scope() { t_running = running.outer; }
            } scope = {running};
            t_running = &running;
            if (!watched)
            {
                start();
                return;
            }
            try
            {
                start();
            }
            catch (...)
            {
                m_watched->GetWatch().CountOut(std::current_exception());
                return;
            }
            // Counted out only after start has returned, so the writes it started are already
            // counted. A lone decision that starts two writes takes the count from 1 to 3, then to
            // 2 here, and the completions bring it to 0.
            m_watched->GetWatch().CountOut();
        }

        ObjectWriter::Watch::Watch() : m_watching(false), m_running(0), m_waiter(nullptr) {}

        // Traces before settling, so the failure has been reported by the time Await can return.
        void ObjectWriter::Watch::Complete(const Common::Error& result, RegistryOperationData&)
        {
            TraceFailure(result);
            Settle(result, std::exception_ptr());
        }

        // Gives back one count and records how it ended. Only the first failure is kept, either a
        // result or an exception, so at most one of m_failure and m_thrown is set.
        void ObjectWriter::Watch::Settle(const Common::Error& result, const std::exception_ptr& thrown)
        {
            Async::ActionHandler* waiter = nullptr;
            {
                Common::MutexLock lock(m_lock);
                if (m_failure.Succeeded() && !m_thrown)
                {
                    if (thrown)
                        m_thrown = thrown;
                    else if (!result.Succeeded())
                        m_failure = result;
                }
                // The waiter is taken out under the lock, so it is completed once, and completed
                // after the lock is released, since the woken Await takes the same lock.
                if (--m_running == 0 && m_waiter)
                    std::swap(waiter, m_waiter);
            }
            if (waiter)
                waiter->Complete(Common::GetEmptyError());
        }

        // Forgets the failures of an earlier watch but leaves the count alone, because whatever is
        // still counted in will count out later.
        void ObjectWriter::Watch::Begin()
        {
            Common::MutexLock lock(m_lock);
            m_watching = true;
            m_thread = std::this_thread::get_id();
            m_failure = Common::Error();
            m_thrown = std::exception_ptr();
        }

        // A true answer obliges the caller to see that exactly one Settle follows, by Complete or
        // by CountOut; without it Await would block for good.
        bool ObjectWriter::Watch::CountIn()
        {
            Common::MutexLock lock(m_lock);
            if (!m_watching || m_thread != std::this_thread::get_id())
                return false;
            ++m_running;
            return true;
        }

        // Checks neither thread nor m_watching, which Await may already have cleared. The running
        // decision's own count keeps the total above zero until this one is added.
        void ObjectWriter::Watch::CountInDecided()
        {
            Common::MutexLock lock(m_lock);
            ++m_running;
        }

        void ObjectWriter::Watch::CountOut() { Settle(Common::GetEmptyError(), std::exception_ptr()); }

        void ObjectWriter::Watch::CountOut(const std::exception_ptr& thrown) { Settle(Common::GetEmptyError(), thrown); }

        // Ends the watch, waits for the count to reach zero and reports the first failure.
        Common::Error ObjectWriter::Watch::Await()
        {
            Async::WaitingHandler waiter;
            bool waiting = false;
            {
                // Clearing the flag, testing the count and leaving the waiter form one locked
                // step. The last Settle comes either before it, and the count is seen as zero, or
                // after it, and finds the waiter.
                Common::MutexLock lock(m_lock);
                m_watching = false;
                if (m_running != 0)
                {
                    m_waiter = &waiter;
                    waiting = true;
                }
            }
            if (waiting)
                waiter.Wait(0);
            Common::Error failure;
            std::exception_ptr thrown;
            {
                // Locked again because the outcome may have been written by other threads while
                // this one waited. The swap also leaves no exception behind in the watch.
                Common::MutexLock lock(m_lock);
                failure = m_failure;
                thrown.swap(m_thrown);
            }
            if (thrown)
                std::rethrow_exception(thrown);
            return failure;
        }

        ObjectWriter::ObjectWriter(Dml::ObjectRegistry& registry, Por::Construction::UnitFactory& factory)
            : m_jobs(&m_description), m_registry(registry), m_factory(factory)
        {
        }

        // The wait has to happen in the body: m_tracer and m_watch, into which the writes
        // complete, are declared after m_jobs and so are destroyed before it.
        ObjectWriter::~ObjectWriter()
        {
            // Running writes go on to their ends.
            ShutdownCall call{m_jobs};
            Async::ActionRefAdaptor<ShutdownCall> action(call);
            Async::WaitingHandler waiter;
            Async::JobControl control;
            control.Perform(action, waiter, nullptr);
            const Common::Error result = waiter.Wait(0);
            // A result whose chain holds the cancelled code is not traced.
            if (!result.Succeeded() && !Async::ChainHolds(result, Async::kCancelledCode))
                Common::TraceError(Common::kTraceDebug, result);
        }

        // The registry's call over the copies, which the record keeps.
        template <class Call>
        void ObjectWriter::Start(Call& call, const RegistryOperationData& data)
        {
            bool watched = false;
            // Inside a decision of this writer its flag decides, not the thread. An unwatched
            // decision run on the watching thread therefore starts unwatched writes, and a watched
            // one run elsewhere starts watched ones.
            if (const RunningDecision* const running = RunningFor(*this))
            {
                watched = running->watched;
                if (watched)
                    m_watch.CountInDecided();
            }
            else
            {
                watched = m_watch.CountIn();
            }
            try
            {
                // Counting in came first, since the write may complete before Execute returns and
                // its Complete takes one from the count.
                Registry::CompletionHandler& handler = watched ? static_cast<Registry::CompletionHandler&>(m_watch)
                                                               : static_cast<Registry::CompletionHandler&>(m_tracer);
                const boost::shared_ptr<Registry::ClientExecutionRecord> record(
                    new Registry::ClientExecutionRecord(m_jobs, data, handler));
                Async::ActionRefAdaptor<Call> action(call);
                // The record keeps what the write needs; its job is not awaited.
                m_jobs.Execute(record, action);
            }
            catch (...)
            {
                // Not started, so never completed: the caller hears of it.
                if (watched)
                    m_watch.CountOut();
                // The count was returned without a failure, as the exception itself carries it.
                // Within a watched decision, Run catches it and passes it to the watch; a direct
                // caller gets it here.
                throw;
            }
        }

        void ObjectWriter::WatchWrites() { m_watch.Begin(); }

        Common::Error ObjectWriter::AwaitWatchedWrites() { return m_watch.Await(); }

        // Counts the decision in now, on the deciding thread, so that Await waits for it even if
        // it is still queued.
        ObjectWriter::Decision ObjectWriter::Decide()
        {
            boost::shared_ptr<Decision::Watched> watched;
            if (m_watch.CountIn())
            {
                // If the allocation fails, the count taken above must go back, or Await would
                // never see zero.
                try
                {
                    watched.reset(new Decision::Watched(m_watch));
                }
                catch (...)
                {
                    m_watch.CountOut();
                    throw;
                }
                // Armed only when the pointer owns the object. Had reset failed and deleted it, an
                // armed object would have counted out a second time, besides the handler above.
                watched->Arm(true);
            }
            return Decision(*this, watched);
        }

        void ObjectWriter::Register(const Por::View::Unit& object)
        {
            RegistryOperationData data;
            data.unit = Copy(object, m_factory);
            const Por::View::Unit& copy = *data.unit;
            Dml::ObjectRegistry& registry = m_registry;
            // Captures the unit itself and not the local data, which ends with this function while
            // the record goes on sharing the unit.
            auto call = [&registry, &copy](Async::ActionHandler& handler) { return registry.Register(copy, handler); };
            Start(call, data);
        }

        // Both copies are made before anything is started; if the second one throws, the first is
        // freed and no write or count is left behind.
        void ObjectWriter::Update(const Por::View::Unit& key, const Por::View::Unit& patch)
        {
            RegistryOperationData data;
            data.key = Copy(key, m_factory);
            data.unit = Copy(patch, m_factory);
            const Por::View::Unit& keyCopy = *data.key;
            const Por::View::Unit& patchCopy = *data.unit;
            Dml::ObjectRegistry& registry = m_registry;
            auto call = [&registry, &keyCopy, &patchCopy](
                            Async::ActionHandler& handler) { return registry.Update(keyCopy, patchCopy, handler); };
            Start(call, data);
        }

        // Only the key is filled; the record's unit stays empty, as a removal has no content to
        // carry.
        void ObjectWriter::Unregister(const Por::View::Unit& key)
        {
            RegistryOperationData data;
            data.key = Copy(key, m_factory);
            const Por::View::Unit& copy = *data.key;
            Dml::ObjectRegistry& registry = m_registry;
            auto call = [&registry, &copy](
                            Async::ActionHandler& handler) { return registry.Unregister(copy, handler); };
            Start(call, data);
        }
    }
}
